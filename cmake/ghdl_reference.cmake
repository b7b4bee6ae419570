# The GHDL reference: the pin-delay model written as plain VHDL, with a testbench that reads
# the same stimulus files (tests/ghdl/*.vhd), built with GHDL into
# build/<preset>/tests/ghdl/work/pin_delay_tb. The GHDL tests compare simhost with it; by hand,
# `cmake --build build/default --target ghdl_reference` builds it in any tree, the tests
# configured or not. Sets GHDL_REFERENCE_TB (empty when GHDL is not found: the target then
# says what to install).
find_program(GHDL_EXECUTABLE ghdl)
set(ghdl_vhdl ${PROJECT_SOURCE_DIR}/tests/ghdl/pin_delay.vhd ${PROJECT_SOURCE_DIR}/tests/ghdl/pin_delay_tb.vhd)
set(ghdl_work ${PROJECT_BINARY_DIR}/tests/ghdl/work)
set(GHDL_REFERENCE_TB "")
if(GHDL_EXECUTABLE)
  set(GHDL_REFERENCE_TB ${ghdl_work}/pin_delay_tb)
  file(MAKE_DIRECTORY ${ghdl_work})
  # Built natively whatever the preset (GHDL compiles it with its own back end).
  add_custom_command(OUTPUT ${GHDL_REFERENCE_TB}
    COMMAND ${GHDL_EXECUTABLE} -a --std=08 -O2 --workdir=${ghdl_work} ${ghdl_vhdl}
    COMMAND ${GHDL_EXECUTABLE} -e --std=08 -O2 --workdir=${ghdl_work} -o ${GHDL_REFERENCE_TB} pin_delay_tb
    WORKING_DIRECTORY ${ghdl_work}
    DEPENDS ${ghdl_vhdl}
    COMMENT "GHDL: the VHDL pin-delay model and its testbench")
  # Part of the whole build where the tests use it.
  if(BUILD_TESTING)
    add_custom_target(ghdl_reference ALL DEPENDS ${GHDL_REFERENCE_TB})
  else()
    add_custom_target(ghdl_reference DEPENDS ${GHDL_REFERENCE_TB})
  endif()
else()
  add_custom_target(ghdl_reference
    COMMAND ${CMAKE_COMMAND} -E echo "ghdl_reference: ghdl is not installed (Debian: apt install ghdl), then configure again"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
