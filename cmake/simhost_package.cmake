# What a program built against simhost finds once `cmake --install` has run: the headers of
# cmake/public_headers.cmake under include/simhost/, libsimhost.so.0 (its exports as the
# version script decides), find_package(simhost) giving simhost::simhost, and pkg-config simhost.
# Both find the prefix from their own place, so the installed tree can be moved.
include(CMakePackageConfigHelpers)
include(cmake/public_headers.cmake)

set(SIMHOST_INCLUDE_INSTALL ${CMAKE_INSTALL_INCLUDEDIR}/simhost)
foreach(header IN LISTS SIMHOST_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  string(REGEX REPLACE "^include/simhost" "simhost" dir "${dir}")
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${SIMHOST_INCLUDE_INSTALL}/${dir} COMPONENT development)
endforeach()
install(FILES ${SIMHOST_GENERATED_DIR}/simhost/version.h DESTINATION ${SIMHOST_INCLUDE_INSTALL}/simhost
        COMPONENT development)
# In the build tree the sources are found where they are; installed, below include/simhost/
# (<simhost/simhost.h> and the headers' own "kernel/kernel.h").
target_include_directories(simhost INTERFACE
  $<BUILD_INTERFACE:${SIMHOST_GENERATED_DIR}> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${SIMHOST_INCLUDE_INSTALL}>)
target_compile_features(simhost INTERFACE cxx_std_20)

set(SIMHOST_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/simhost)
install(EXPORT simhost_targets NAMESPACE simhost:: FILE simhostTargets.cmake DESTINATION ${SIMHOST_CMAKE_DIR}
        COMPONENT development)
set(SIMHOST_MODEL_INSTALL ${CMAKE_INSTALL_LIBDIR}/pin_delay/${CMAKE_SHARED_LIBRARY_PREFIX}pin_delay${CMAKE_SHARED_LIBRARY_SUFFIX})
configure_package_config_file(cmake/simhostConfig.cmake.in ${PROJECT_BINARY_DIR}/simhostConfig.cmake
  INSTALL_DESTINATION ${SIMHOST_CMAKE_DIR} PATH_VARS SIMHOST_MODEL_INSTALL)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/simhostConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/simhostConfig.cmake ${PROJECT_BINARY_DIR}/simhostConfigVersion.cmake
        DESTINATION ${SIMHOST_CMAKE_DIR} COMPONENT development)

file(RELATIVE_PATH SIMHOST_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" SIMHOST_PC_TO_PREFIX "${SIMHOST_PC_TO_PREFIX}")
set(SIMHOST_MODEL_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}pin_delay${CMAKE_SHARED_LIBRARY_SUFFIX})
configure_file(cmake/simhost.pc.in ${PROJECT_BINARY_DIR}/simhost.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/simhost.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
