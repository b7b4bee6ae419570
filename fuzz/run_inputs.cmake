# Runs a fuzz target once on every file of DIR; fails if any run fails.
file(GLOB inputs LIST_DIRECTORIES false ${DIR}/*)
if(NOT inputs)
  message(FATAL_ERROR "no inputs in ${DIR}")
endif()
execute_process(COMMAND ${FUZZER} ${inputs} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${rc}) on one of ${DIR}/*")
endif()
