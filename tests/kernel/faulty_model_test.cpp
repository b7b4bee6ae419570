// A faulty model cannot crash the host: every broken call stops the run with one line naming
// the call, its arguments and the simulation time.
#include <string>

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "kernel/model_library.h"
#include "tests/kernel/scripted_model.h"

namespace {

struct FaultCase {
    int32_t phase;
    const char *name;
    const char *message;  // expected substring of the ModelFault
};

const FaultCase fault_cases[] = {
    {10, "body_never_set", "elaborating process 1 'p' (phase 10): elab_desent(process 1, 10): the process body was not set"},
    {11, "more_drivers_than_declared",
     "add_driver_in_process(process 1, 2, 1): more drivers than declared: set_nb_drivers gave 2"},
    {12, "driver_signal_out_of_range", "add_driver_in_process(process 1, 0, 57): signal number out of range 0..2"},
    {13, "slot_out_of_range",
     "add_process_in_port_wake_up_list(process 1, 1, 0): slot out of range: the sensitivity map has 1 slots"},
    {14, "wake_signal_out_of_range", "add_process_in_port_wake_up_list(process 1, 0, -1): signal number out of range"},
    {15, "negative_driver_count", "set_nb_drivers(process 1, -1): driver count out of range"},
    {16, "driver_never_added", "set_nb_drivers declared 2 drivers but driver 1 was never added"},
    {17, "driver_on_input", "add_driver_in_process(process 1, 0, 0): signal 0 (a) is an input port"},
    {18, "second_driver_on_signal", "signal 1 (y) already has a driver (driver 0 of process 1 (y))"},
    {19, "not_the_elaborated_record", "alloc_sensitivity_map(0x"},
    {30, "bad_driver_pointer", "at 10 ns (delta 0) in process 1 'p': assign0d_one_tr(0x"},
    {31, "negative_delay", "new_transaction(-5, 3): negative delay"},
    {32, "std_ulogic_value_out_of_range", "value is not a std_ulogic code (0..8) for signal 1 (y)"},
    {33, "zero_delay_loop", "model fault at 0 fs: delta cycle 101 exceeds --stop-delta 100 (a zero-delay loop?); still changing: y"},
    {34, "transaction_never_activated", "new_transaction(1, 3): the transaction was never passed to sqs_activate_driver"},
    {35, "pending_not_stored", "sqs_activate_driver(driver 0 of process 1 (y)): pending is NULL, not the transaction"},
    {36, "wrong_record_deactivated", "sqs_desactivate_process(0x"},
    {37, "body_cleared", "process 1 'p' has no body (body field is NULL)"},
    {38, "driver_call_outside_body", "elaborating process 1 'p' (phase 38): assign0d_one_tr("},
    {39, "time_overflow", "the transaction would lie beyond the largest time"},
    {40, "body_not_code", "model fault at 0 fs: process 1 'p' has a body 0x"},
    // Signals raised in model code.
    {41, "null_dereference",
     "model fault at 20 ns (delta 0) in process 1 'p': SIGSEGV (access to unmapped memory) at NULL in model code; "
     "the manifest may not describe this model"},
    {42, "division_by_zero",
     "model fault at 20 ns (delta 0) in process 1 'p': SIGFPE (integer division by zero) in model code; the "
     "manifest may not describe this model"},
    {43, "elaboration_crash", "model fault elaborating process 1 'p' (phase 43): SIGSEGV (access to unmapped memory)"},
};

class FaultyModel : public ::testing::TestWithParam<FaultCase> {};

std::string manifest_for(int32_t phase)
{
    return R"({"format": "simhost-model", "version": 1, "model": "faulty",
      "signals": [{"name": "a", "type": "std_ulogic", "mode": "in"},
                  {"name": "y", "type": "std_ulogic", "mode": "out"},
                  {"name": "r", "type": "real", "mode": "internal"}],
      "processes": [{"name": "p", "phase": )" +
           std::to_string(phase) + "}]}";
}

TEST_P(FaultyModel, StopsWithOneLineNamingTheCall)
{
    const FaultCase &c = GetParam();
    simhost::ModelLibrary lib(FAULTY_MODEL_LIBRARY, FAULTY_MODEL_MANIFEST);
    simhost::KernelOptions options;
    options.resolution_fs = 1000000;
    options.stop_delta = 100;
    simhost::Kernel k(lib.descriptor(), test::manifest(manifest_for(c.phase)), options);
    // Wake the process twice, so that a fault of the first run shows in the second.
    simhost::set_stimulus_source(k, test::events({{10, 0, 0, 3}, {20, 0, 0, 2}}));
    try {
        simhost::run_to_end(k);
        FAIL() << "no fault reported";
    } catch (const simhost::ModelFault &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        EXPECT_EQ(what.rfind("model fault ", 0), 0u) << what;
    }
    // The kernel stays stopped.
    EXPECT_FALSE(simhost::cycle(k));
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyModel, ::testing::ValuesIn(fault_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FaultyModelLibrary, HealthyPhaseRuns)
{
    simhost::ModelLibrary lib(FAULTY_MODEL_LIBRARY, FAULTY_MODEL_MANIFEST);
    simhost::Kernel k(lib.descriptor(), lib.manifest());
    simhost::set_stimulus_source(k, test::events({{10, 0, 0, 3}}));
    simhost::run_to_end(k);
    EXPECT_EQ(k.code(1), 3);
    EXPECT_EQ(k.instance_block_size(), 4u);
}

TEST(FaultyModelLibrary, OnlyOneKernelAtATime)
{
    simhost::ModelLibrary lib(FAULTY_MODEL_LIBRARY, FAULTY_MODEL_MANIFEST);
    simhost::Kernel k(lib.descriptor(), lib.manifest());
    EXPECT_THROW(simhost::Kernel(lib.descriptor(), lib.manifest()), std::logic_error);
}

}  // namespace
