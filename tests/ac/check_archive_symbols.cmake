# Fails unless every global symbol that ARCHIVE defines is one of the runtime's entry points (the
# functions HEADER declares) or lies in the space a model cannot define: the reserved prefixes
# __ac_ and __acm_ (and the compiler's own __ names, such as the 32-bit PC thunks), the runtime's
# C++ namespace acm, and weak (COMDAT) C++ symbols such as template instances. A model that defines ac_module,
# sinh_limit, ac_report or acm_exp of its own then neither clashes with the runtime nor
# captures its calls.
#   cmake -DARCHIVE=<libac_functions.a> -DHEADER=<ac_functions.h> -DNM=<nm> -P check_archive_symbols.cmake
cmake_policy(VERSION 3.25)
file(STRINGS ${HEADER} declarations REGEX "^[a-z_0-9]+ +\\**[a-z_0-9]+\\(")
set(entry_points "")
foreach(line IN LISTS declarations)
  string(REGEX REPLACE "^[a-z_0-9]+ +\\**([a-z_0-9]+)\\(.*" "\\1" name "${line}")
  list(APPEND entry_points ${name})
endforeach()
list(LENGTH entry_points count)
if(count LESS 60)
  message(FATAL_ERROR "found only ${count} declarations in ${HEADER}")
endif()

execute_process(COMMAND ${NM} -g --defined-only ${ARCHIVE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ARCHIVE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(foreign "")
set(defined "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    continue()  # a member's name, or a blank line
  endif()
  set(type ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  string(REGEX REPLACE "^_" "" bare "${name}")  # the PE/COFF symbols of 32-bit Windows: _name
  if(name IN_LIST entry_points OR bare IN_LIST entry_points)
    list(APPEND defined ${name})
  elseif(name MATCHES "^_?__" OR name MATCHES "^_?_ZN3acm")
    # the reserved space: __ac_, __acm_, the compiler's own (the 32-bit PC thunks), namespace acm
  elseif(type MATCHES "^[WVu]$" AND name MATCHES "^_?_Z")
    # COMDAT: template instances and inline functions and variables
  else()
    list(APPEND foreign "${type} ${name}")
  endif()
endforeach()
if(foreign)
  string(REPLACE ";" "\n  " foreign "${foreign}")
  message(FATAL_ERROR "${ARCHIVE} defines names outside the runtime's entry points and its reserved space:\n  ${foreign}")
endif()
list(LENGTH defined found)
if(found LESS count)
  message(FATAL_ERROR "${ARCHIVE} defines ${found} of the ${count} entry points of ${HEADER}")
endif()
message(STATUS "${ARCHIVE}: ${count} entry points, every other name in the reserved space")
