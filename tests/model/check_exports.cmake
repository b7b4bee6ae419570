# Fails unless LIBRARY's dynamic symbol table defines exactly one symbol, elab_funcs, and
# leaves the host interface undefined for the loader to resolve.
#   cmake -DLIBRARY=<file> -DNM=<nm> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "elab_funcs")
  message(FATAL_ERROR "${LIBRARY} must export only elab_funcs; it exports: ${names}")
endif()

execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE undefined)
foreach(sym set_nb_drivers add_driver_in_process add_driver_in_proc_portout_one_source
            alloc_sensitivity_map add_process_in_port_wake_up_list vams_calloc
            sqs_desactivate_process new_transaction sqs_activate_driver assign0d_one_tr
            inertial_assign_driver_n0_one_tr sim_anow velk_mintr std_ulogic_cvt_to_x01)
  if(NOT undefined MATCHES "U ${sym}\n")
    message(FATAL_ERROR "${LIBRARY} does not leave ${sym} to the host")
  endif()
endforeach()
message(STATUS "${LIBRARY}: exports elab_funcs only")
