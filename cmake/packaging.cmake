# `cpack -G DEB` in a build tree: one Debian package of what `cmake --install` installs, below
# /usr: the simhost command with stimgen and vcdcmp, libsimhost.so.0 with its headers, CMake
# package and pkg-config file, the pin-delay model, the Python package, the AC runtime, the
# manual pages and the bash completion. Its dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME simhost)
set(CPACK_PACKAGE_VENDOR "simhost")
set(CPACK_PACKAGE_CONTACT "simhost developers <simhost@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Simulation host for compiled VHDL-AMS models, with its library, model and tools")
set(CPACK_PACKAGE_DESCRIPTION "simhost runs a compiled VHDL-AMS model library on a stimulus file and writes its waveform
(VCD or FST). The package holds the command, the stimgen and vcdcmp tools, libsimhost with
its C++ headers, CMake package and pkg-config file, the pin-delay model, the Python package
and the manual pages.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libsimhost, needed by the command and the module, is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/simulation)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-numpy, gtkwave")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pandas, python3-distributed, ghdl")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-.*/")
include(CPack)
