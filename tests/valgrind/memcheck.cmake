# Runs PROGRAM with ARGS (separated by ^) under memcheck; fails on any memcheck error or leak,
# or unless the program's exit status is STATUS.
string(REPLACE "^" ";" args "${ARGS}")
execute_process(
  COMMAND ${VALGRIND} -q --error-exitcode=99 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all
          --track-origins=yes ${PROGRAM} ${args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(rc EQUAL 99)
  message(FATAL_ERROR "memcheck found errors or leaks")
elseif(NOT rc EQUAL STATUS)
  message(FATAL_ERROR "exit status ${rc}, expected ${STATUS}")
endif()
