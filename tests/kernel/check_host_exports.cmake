# Fails unless LIBRARY (libsimhost) defines, as dynamic symbols, every host function and
# variable of HOST_SYMBOLS (one name a line, the C library functions it gives models, cbrt,
# included), and exports no other C name.
#   cmake -DLIBRARY=<file> -DNM=<nm> -DHOST_SYMBOLS=<host_symbols.txt> -P check_host_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
file(STRINGS ${HOST_SYMBOLS} host_symbols)
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(c_names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  string(REGEX REPLACE "@.*" "" name "${name}")
  if(NOT name MATCHES "^_Z" AND NOT line MATCHES " [Aa] ")
    list(APPEND c_names ${name})
  endif()
endforeach()
list(SORT c_names)
list(SORT host_symbols)
if(NOT c_names STREQUAL host_symbols)
  message(FATAL_ERROR "${LIBRARY} must export the host interface as C names, no more, no less:\n"
                      "  exports  ${c_names}\n  expected ${host_symbols}")
endif()
list(LENGTH host_symbols n)
message(STATUS "${LIBRARY}: exports the ${n} names of the host interface")
