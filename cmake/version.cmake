# The version every command prints with --version, "simhost 0.2.0 (git 060f414)": the project's
# version and the commit the tree was configured from (configuring again names a later one),
# "unknown" outside a git checkout (a source tarball). -DSIMHOST_GIT_COMMIT=... names it
# instead (a packager's build).
# Writes ${SIMHOST_GENERATED_DIR}/simhost/version.h, used through the target simhost_version and
# installed as <simhost/version.h>.
set(SIMHOST_GIT_COMMIT "" CACHE STRING "Commit --version names (default: git's at configure time, unknown outside a checkout)")
set(SIMHOST_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(commit "${SIMHOST_GIT_COMMIT}")
if(commit STREQUAL "")
  set(commit unknown)
  find_package(Git QUIET)
  if(GIT_FOUND)
    # The source tree's own checkout only, not one it was unpacked inside.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --show-toplevel --short=7 HEAD
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0)
      string(REPLACE "\n" ";" out "${out}")
      list(GET out 0 top)
      list(GET out 1 head)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
      if(top STREQUAL source)
        set(commit ${head})
      endif()
    endif()
  endif()
endif()
# It goes into a C string and a one-line message: a name such as a hash or a tag, nothing else.
if(NOT commit MATCHES "^[0-9A-Za-z._+-]+$")
  message(FATAL_ERROR "SIMHOST_GIT_COMMIT \"${commit}\": letters, digits and . _ + - only (a commit or a tag)")
endif()
set(SIMHOST_COMMIT ${commit})
file(CONFIGURE OUTPUT ${SIMHOST_GENERATED_DIR}/simhost/version.h CONTENT [[
// Made by cmake/version.cmake: the version of simhost and the commit it was built from.
#pragma once

#define SIMHOST_VERSION "@PROJECT_VERSION@"
#define SIMHOST_VERSION_MAJOR @PROJECT_VERSION_MAJOR@
#define SIMHOST_VERSION_MINOR @PROJECT_VERSION_MINOR@
#define SIMHOST_VERSION_PATCH @PROJECT_VERSION_PATCH@
#define SIMHOST_COMMIT "@SIMHOST_COMMIT@"
// What `program --version` prints: "simhost 0.2.0 (git 060f414)".
#define SIMHOST_VERSION_LINE(program) program " " SIMHOST_VERSION " (git " SIMHOST_COMMIT ")"
]] @ONLY)
add_library(simhost_version INTERFACE)
target_include_directories(simhost_version INTERFACE $<BUILD_INTERFACE:${SIMHOST_GENERATED_DIR}>)
