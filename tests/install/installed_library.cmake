cmake_minimum_required(VERSION 3.25)
# Installs BUILD_DIR into PREFIX; compiles every installed header of include/simhost/ on its own
# against the prefix alone; then builds examples/cpp (SOURCE) against the prefix, once with
# find_package(simhost) and once with pkg-config simhost (in WORK/<way>), and runs each on
# STIMULUS, with the build's own compiler and flags.
#   cmake -DBUILD_DIR= -DPREFIX= -DSOURCE= -DWORK= -DSTIMULUS= -DGENERATOR= -DCXX= [-DCXX_FLAGS=]
#         [-DEXE_LINKER_FLAGS=] -P installed_library.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

file(REMOVE_RECURSE ${PREFIX} ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

# The library by its SONAME, with the development link beside it.
file(GLOB libdirs LIST_DIRECTORIES true ${PREFIX}/lib ${PREFIX}/lib64 ${PREFIX}/lib/*-linux-gnu)
set(libdir "")
foreach(d IN LISTS libdirs)
  if(EXISTS ${d}/libsimhost.so.0)
    set(libdir ${d})
  endif()
endforeach()
if(NOT libdir OR NOT IS_SYMLINK ${libdir}/libsimhost.so)
  message(FATAL_ERROR "no libsimhost.so.0 with a libsimhost.so link under ${PREFIX}")
endif()

# The manual pages and the completion.
foreach(f share/man/man1/simhost.1 share/man/man1/stimgen.1 share/man/man1/vcdcmp.1
          share/bash-completion/completions/simhost)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# Each header compiles on its own from the prefix: one the list leaves out fails here.
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
file(GLOB_RECURSE headers RELATIVE ${PREFIX}/include/simhost ${PREFIX}/include/simhost/*.h)
list(LENGTH headers n)
if(n LESS 10 OR NOT "simhost/simhost.h" IN_LIST headers OR NOT "host/host_interface.h" IN_LIST headers)
  message(FATAL_ERROR "installed headers: ${headers}")
endif()
foreach(h IN LISTS headers)
  file(WRITE ${WORK}/headers/one.cpp "#include <${h}>\n")
  run(${CXX} ${cxx_flags} -std=c++20 -fsyntax-only -I${PREFIX}/include/simhost ${WORK}/headers/one.cpp)
endforeach()

# pkg-config finds the installed .pc file alone, not the machine's.
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
foreach(way find_package pkg_config)
  set(pc OFF)
  if(way STREQUAL pkg_config)
    set(pc ON)
  endif()
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/${way} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DUSE_PKG_CONFIG=${pc} -DCMAKE_BUILD_TYPE=RelWithDebInfo
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK}/${way})
  run(${WORK}/${way}/run_stimulus ${STIMULUS})
  if(NOT out MATCHES "^pin_delay: simulated [0-9]+ ns: [0-9]+ time steps, [0-9]+ delta cycles, [0-9]+ events, [0-9]+ transactions\n$")
    message(FATAL_ERROR "${way}: run_stimulus printed: ${out}")
  endif()
  message(STATUS "${way}: ${out}")
  # The installed library, not the build tree's.
  run(ldd ${WORK}/${way}/run_stimulus)
  if(NOT out MATCHES "libsimhost\\.so\\.0 => ${libdir}/libsimhost\\.so\\.0")
    message(FATAL_ERROR "${way}: run_stimulus does not load ${libdir}/libsimhost.so.0:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX} ${WORK})
