cmake_minimum_required(VERSION 3.25)
# `cpack -G DEB` makes one package of the command, the library, the model, the headers and the
# manual pages; the package unpacked anywhere runs (everything found relative to the program).
#   cmake -DBUILD_DIR= -DWORK= -DCPACK= -DDPKG_DEB= -P deb_package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

file(REMOVE_RECURSE ${WORK})
run(${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK})
file(GLOB debs ${WORK}/simhost_*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one simhost_*.deb in ${WORK}, found: ${debs}")
endif()
run(${DPKG_DEB} --contents ${debs})
foreach(f usr/bin/simhost usr/bin/stimgen usr/bin/vcdcmp usr/lib/libsimhost.so.0 usr/lib/pin_delay/libpin_delay.so
          usr/lib/pin_delay/pin_delay.json usr/include/simhost/simhost/simhost.h
          usr/include/simhost/host/host_interface.h usr/lib/cmake/simhost/simhostConfig.cmake
          usr/lib/pkgconfig/simhost.pc usr/share/man/man1/simhost.1 usr/share/man/man1/stimgen.1
          usr/share/man/man1/vcdcmp.1 usr/share/bash-completion/completions/simhost)
  string(FIND "${out}" " ./${f}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package does not hold ${f}:\n${out}")
  endif()
endforeach()
run(${DPKG_DEB} --field ${debs} Package Version Depends)
if(NOT out MATCHES "Package: simhost\nVersion: [0-9]+\\.[0-9]+\\.[0-9]+\nDepends: [^\n]*libstdc\\+\\+6")
  message(FATAL_ERROR "control fields:\n${out}")
endif()
# Unpacked in a scratch root, its simhost runs the model unpacked with it.
run(${DPKG_DEB} -x ${debs} ${WORK}/root)
run(${WORK}/root/usr/bin/simhost eval --subprogram 0 5 4 2)
if(NOT out STREQUAL "1\n")
  message(FATAL_ERROR "unpacked simhost eval printed '${out}'")
endif()
run(${WORK}/root/usr/bin/simhost info)
if(NOT out MATCHES "library  ${WORK}/root/usr/lib/pin_delay/libpin_delay\\.so\n")
  message(FATAL_ERROR "the unpacked simhost does not run the unpacked model:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
