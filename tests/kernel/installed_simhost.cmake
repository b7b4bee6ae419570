# simhost installed under a prefix finds libsimhost and its default model relative to itself.
# -DBUILD=<build tree> -DPREFIX=<scratch prefix>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
execute_process(COMMAND ${PREFIX}/bin/simhost eval --subprogram 0 5 4 2
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "1\n")
  message(FATAL_ERROR "installed simhost eval: status ${rc}, output '${out}', error '${err}'")
endif()
execute_process(COMMAND ${PREFIX}/bin/simhost info
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "library  ${PREFIX}/[^\n]*/pin_delay/libpin_delay.so\n")
  message(FATAL_ERROR "installed simhost info does not use the installed model: status ${rc}\n${out}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
