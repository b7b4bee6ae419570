# Installs the ac_functions component of BUILD_DIR into PREFIX, then configures, builds and
# runs the consumer project in SOURCE against it (in WORK), with the build's own compiler,
# toolchain file and flags (a sanitized archive needs a sanitized consumer).
#   cmake -DBUILD_DIR= -DPREFIX= -DSOURCE= -DWORK= -DGENERATOR= -DCXX= [-DTOOLCHAIN=]
#         [-DCXX_FLAGS=] [-DEXE_LINKER_FLAGS=] [-DSHARED_LINKER_FLAGS=] -P consumer_test.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}")
  endif()
  message(STATUS "${out}")
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component ac_functions)
set(args -S ${SOURCE} -B ${WORK} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX}
         -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
         "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}")
if(TOOLCHAIN)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
# pkg-config finds the installed .pc file through the prefix path; keep the machine's own out.
set(ENV{PKG_CONFIG_LIBDIR} "")
run(${CMAKE_COMMAND} ${args})
run(${CMAKE_COMMAND} --build ${WORK})
run(${WORK}/consumer_host)
run(${WORK}/consumer_pkgconfig)
