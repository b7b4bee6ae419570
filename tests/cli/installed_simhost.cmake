# simhost installed under a prefix finds libsimhost and its default model relative to itself;
# stimgen and vcdcmp are installed beside it.
# -DBUILD=<build tree> -DPREFIX=<scratch prefix>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
# The tools of "Checking against GHDL" (docs/building.md) come with it.
foreach(tool stimgen vcdcmp)
  execute_process(COMMAND ${PREFIX}/bin/${tool} --help RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installed ${tool} --help: status ${rc}")
  endif()
endforeach()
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
