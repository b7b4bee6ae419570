# GTKWave's FST reader and writer library, built here from the sources that Debian's `verilator`
# package installs (fstapi.c, lz4.c, fastlz.c; MIT licensed): the static library target `fstapi`,
# with its include directory, and `fstapi_writer` for what writes FSTs with it.
if(TARGET fstapi)
  return()
endif()
find_path(FSTAPI_SOURCE_DIR fstapi.c
  PATHS /usr/share/verilator/include/gtkwave
  DOC "Directory of GTKWave's fstapi.c (Debian package verilator)")
find_package(ZLIB)
find_package(Threads)
if(NOT FSTAPI_SOURCE_DIR OR NOT ZLIB_FOUND OR NOT Threads_FOUND)
  message(FATAL_ERROR
    "GTKWave's FST library sources (fstapi.c) were not found in /usr/share/verilator/include/gtkwave, "
    "or zlib is missing: install the Debian packages `verilator` and `zlib1g-dev` "
    "(scripts/setup-debian.sh), or set FSTAPI_SOURCE_DIR.")
endif()

add_library(fstapi STATIC
  ${FSTAPI_SOURCE_DIR}/fstapi.c ${FSTAPI_SOURCE_DIR}/lz4.c ${FSTAPI_SOURCE_DIR}/fastlz.c
  ${PROJECT_SOURCE_DIR}/wave/fst_compress.c ${PROJECT_SOURCE_DIR}/wave/fst_buffers.c)
target_include_directories(fstapi SYSTEM PUBLIC ${FSTAPI_SOURCE_DIR})
# Its own configuration header. Without its search for signals whose blocks of changes are
# the same (it hashes every signal's block, a third of the writing time, and a model's
# signals seldom repeat one another).
target_compile_definitions(fstapi PRIVATE FST_CONFIG_INCLUDE="fst_config.h" FST_DYNAMIC_ALIAS_DISABLE)
# Third-party C: no warnings of ours. Its word-sized loads at any address are deliberate on
# x86, so the alignment sanitizer is off for it; so is the pointer-overflow check, which clang
# fails on every LZ4 decompression (an empty dictionary, a null pointer plus 0).
target_compile_options(fstapi PRIVATE -w $<$<C_COMPILER_ID:GNU,Clang>:-fno-sanitize=alignment,pointer-overflow>)
target_link_libraries(fstapi PUBLIC ZLIB::ZLIB Threads::Threads)
# The library has no setting for its zlib level and packs some blocks at 9. What writes FSTs
# links `fstapi_writer` (libsimhost; the tests that only read FSTs link `fstapi`): there the
# linker sends the library's calls of compress2 to fst_compress.c's __wrap_compress2, which caps
# the level. Only in that one link: a program linking both libsimhost and fstapi would otherwise
# wrap libsimhost's own call of zlib's compress2 a second time.
add_library(fstapi_writer INTERFACE)
target_link_libraries(fstapi_writer INTERFACE fstapi)
target_link_options(fstapi_writer INTERFACE "LINKER:--wrap=compress2")
# Its temporary buffers in memory, not in /tmp: the library's calls of tmpfile go to
# fst_buffers.c's __wrap_tmpfile, in the same one link.
target_link_options(fstapi_writer INTERFACE "LINKER:--wrap=tmpfile")
