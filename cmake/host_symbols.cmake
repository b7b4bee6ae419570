# The host's exports, read from host/host_interface.h, their one list: every HOST_API function
# and variable, and the C library functions of HOST_LIBC_FUNCTIONS. Sets HOST_FUNCTIONS,
# HOST_VARIABLES and HOST_LIBC_FUNCTIONS, and host_symbol_files() writes from them:
#   simhost.def         the Windows host program's exports (variables DATA), for the import
#                       library of a model DLL and a host program's export list;
#   libsimhost.map      libsimhost's version script: the host functions and variables, the C
#                       library functions it defines for models in place of the C library's
#                       (cbrt), and the C++ API;
#   host_symbols.txt    one name a line, for the export checks of the model libraries.
set(host_interface_header ${PROJECT_SOURCE_DIR}/host/host_interface.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${host_interface_header})
file(READ ${host_interface_header} host_interface_text)

# Declarations begin a line with HOST_API (the matches leave out the ";", a list separator).
string(REGEX MATCHALL "\nHOST_API [^;]*" host_declarations "${host_interface_text}")
set(HOST_FUNCTIONS "")
set(HOST_VARIABLES "")
foreach(decl IN LISTS host_declarations)
  string(STRIP "${decl}" decl)
  string(REGEX REPLACE "[ \t\n]+" " " decl "${decl}")
  if(decl MATCHES "^HOST_API extern .*[ *]([A-Za-z_][A-Za-z_0-9]*)(\\[[0-9]*\\])?$")
    list(APPEND HOST_VARIABLES ${CMAKE_MATCH_1})
  elseif(decl MATCHES "^HOST_API [^(]*[ *]([A-Za-z_][A-Za-z_0-9]*)\\(")
    list(APPEND HOST_FUNCTIONS ${CMAKE_MATCH_1})
  else()
    message(FATAL_ERROR "host_interface.h: cannot read the declaration \"${decl}\"")
  endif()
endforeach()
if(NOT host_interface_text MATCHES "#define HOST_LIBC_FUNCTIONS \"([a-z0-9_ ]*)\"")
  message(FATAL_ERROR "host_interface.h: no HOST_LIBC_FUNCTIONS")
endif()
string(REPLACE " " ";" HOST_LIBC_FUNCTIONS "${CMAKE_MATCH_1}")
if(NOT HOST_FUNCTIONS OR NOT HOST_VARIABLES)
  message(FATAL_ERROR "host_interface.h: no HOST_API functions or variables found")
endif()

function(host_symbol_files dir)
  set(def "; Made by cmake/host_symbols.cmake from host/host_interface.h: the host program's exports.\n")
  string(APPEND def "NAME \"simhost.exe\"\nEXPORTS\n")
  foreach(name IN LISTS HOST_FUNCTIONS HOST_LIBC_FUNCTIONS)
    string(APPEND def "    ${name}\n")
  endforeach()
  foreach(name IN LISTS HOST_VARIABLES)
    string(APPEND def "    ${name} DATA\n")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/simhost.def CONTENT "${def}" @ONLY)

  set(map "/* Made by cmake/host_symbols.cmake from host/host_interface.h: libsimhost's dynamic\n")
  string(APPEND map " * symbols, the host interface a model library resolves by name when it is opened, and the\n")
  string(APPEND map " * C++ API that simhost and the tests use. Nothing else. */\n{\n  global:\n")
  foreach(name IN LISTS HOST_FUNCTIONS HOST_VARIABLES HOST_LIBC_FUNCTIONS)
    string(APPEND map "    ${name};\n")
  endforeach()
  # In extern "C++", a quoted name is matched literally: the patterns are unquoted, ? for space.
  string(APPEND map "    extern \"C++\" {\n      simhost::*;\n      typeinfo?for?simhost::*;\n")
  string(APPEND map "      typeinfo?name?for?simhost::*;\n      vtable?for?simhost::*;\n    };\n  local: *;\n};\n")
  file(CONFIGURE OUTPUT ${dir}/libsimhost.map CONTENT "${map}" @ONLY)

  set(list "")
  foreach(name IN LISTS HOST_FUNCTIONS HOST_VARIABLES HOST_LIBC_FUNCTIONS)
    string(APPEND list "${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/host_symbols.txt CONTENT "${list}" @ONLY)
endfunction()
