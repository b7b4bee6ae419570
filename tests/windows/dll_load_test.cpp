// The model DLL loaded as a Windows host loads it. This program is the host: it is built as
// simhost.exe and exports the host interface through host/simhost.def, so the loader binds the
// DLL's imports to it by name. With the recording fake host of the unit tests it elaborates
// the model and carries one event through both processes, then checks each call the model made
// and the values it read through the imported variables. Run under wine:
//   simhost.exe libpin_delay.dll
#include <windows.h>

#include <bit>
#include <cstdio>
#include <sstream>
#include <string>

#include "model/pin_delay.h"
#include "tests/support/ac_host_fake.h"
#include "tests/support/model_host_fake.h"

namespace {

using fake::Call;
using fake::CallLog;
using fake::host;

int checks = 0;
int failures = 0;

void check(bool ok, const std::string &what)
{
    ++checks;
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
}

std::string show(const CallLog &log)
{
    std::ostringstream os;
    for (const Call &call : log)
        os << "\n    " << call;
    return log.empty() ? std::string(" (none)") : os.str();
}

void check_calls(const std::string &what, const CallLog &expected)
{
    check(host().calls() == expected, what + ": calls" + show(host().calls()) + "\n  expected" + show(expected));
    host().calls().clear();
}

int64_t bits(double d) { return std::bit_cast<int64_t>(d); }

// Elaboration through slot 0: the instance block, both processes, the closing phase.
void check_elaboration(const model_descriptor *desc)
{
    desc->elaborate(nullptr, ELAB_PHASE_INSTANCE);
    check_calls("phase 0", {{"vams_calloc", {1, PD_INSTANCE_BLOCK_SIZE}}});

    desc->elaborate(host().process(1), 1);
    const CallLog &p1 = host().calls();
    check(p1.size() == 58, "phase 1 makes 58 host calls, made " + std::to_string(p1.size()));
    if (p1.size() == 58) {
        check(p1[0] == Call{"set_nb_drivers", {1, PD_PROCESS_1_DRIVERS}}, "phase 1 call 0");
        check(p1[2] == Call{"add_driver_in_process", {1, 1, PD_SIG_RISE_TIME_0}}, "driver 1 on signal 43");
        check(p1[3] == Call{"add_driver_in_process", {1, 2, PD_SIG_FALL_TIME_0}}, "driver 2 on signal 29");
        check(p1[43] == Call{"alloc_sensitivity_map", {1, PD_INPUTS}}, "phase 1 call 43");
        check(p1[57] == Call{"add_process_in_port_wake_up_list", {1, 13, 13}}, "phase 1 call 57");
    }
    host().calls().clear();

    desc->elaborate(host().process(2), 2);
    check_calls("phase 2", {{"set_nb_drivers", {2, 1}},
                            {"add_driver_in_proc_portout_one_source", {2, 0, PD_SIG_OUTPUT}},
                            {"alloc_sensitivity_map", {2, 1}},
                            {"add_process_in_port_wake_up_list", {2, 0, 0}}});
    check(host().process(1)->body != nullptr && host().process(2)->body != nullptr, "bodies set");
}

// Input 1 falls at t; a delta later input 0 falls: 23 ns. Then input 2 rises and input 0 goes
// to 'H' on a driver with a pending transaction: 25 ns. Steps of 3 fs make the delays truncate,
// through the DLL's own 64-bit division, and every value read crosses the import table.
void check_one_event(process_record *p1, process_record *p2)
{
    velk_mintr = 3;
    const double t = 10e-9;
    sim_anow = t;
    host().set_signal(1, SL_0, SL_1, true);
    p1->body(p1);
    check_calls("process 1, input 1 falls", {{"sqs_desactivate_process", {1}},
                                             {"new_transaction", {0, bits(t)}},
                                             {"sqs_activate_driver", {3, 0}},
                                             {"new_transaction", {0, bits(t)}},
                                             {"sqs_activate_driver", {5, 1}}});

    host().set_event(1, false);
    host().set_real(PD_SIG_EVENT_TIME_0 + 1, t);
    host().set_real(PD_SIG_FALL_TIME_0 + 1, t);
    host().set_signal(0, SL_0, SL_1, true);
    p2->body(p2);
    check_calls("process 2, input 0 falls after input 1",
                {{"sqs_desactivate_process", {2}},
                 {"new_transaction", {23'000'000 / 3, SL_0}},
                 {"sqs_activate_driver", {0, 2}}});
    check(host().process2_vars().input_1_4_flag == 0, "flag 0 with input 1 at '0'");

    const double t2 = 20e-9;
    sim_anow = t2;
    host().set_real(PD_SIG_RISE_TIME_0 + 2, t2);
    host().set_signal(0, SL_H, SL_0, true);
    host().set_signal(1, SL_H, SL_0, false);
    host().set_signal(4, SL_0, SL_U, false);
    p2->body(p2);
    check_calls("process 2, input 2 rose", {{"sqs_desactivate_process", {2}},
                                            {"inertial_assign_driver_n0_one_tr", {0, SL_H, 25'000'000 / 3}}});
    check(host().process2_vars().input_1_4_flag == 1, "flag 1 with input 1 at 'H', input 4 at '0'");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODEL_DLL\n", argv[0]);
        return 2;
    }
    host().reset();
    fake::ac_host().reset();

    // The loader binds the imports to this program and runs DllMain, which must succeed.
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == nullptr) {
        std::fprintf(stderr, "%s: cannot load it: Windows error %lu\n", argv[1], GetLastError());
        return 1;
    }
    const auto *desc = reinterpret_cast<const model_descriptor *>(GetProcAddress(dll, "elab_funcs"));
    if (desc == nullptr) {
        std::fprintf(stderr, "%s: no elab_funcs: Windows error %lu\n", argv[1], GetLastError());
        return 1;
    }
    for (const char *name : {"elab_desent", "exec_process__1", "exec_process__2", "exec_subprg__0",
                             "ac_exec_subprg__0", "code_suprgs", "ac_code_suprgs", "dblines", "rg",
                             "DllMain", "ac_eq", "ac_sub", "ac_cbrt"})
        check(GetProcAddress(dll, name) == nullptr, std::string(name) + " is not exported");
    check(desc->elaborate != nullptr && desc->real_subprograms != nullptr &&
              desc->ac_subprograms != nullptr, "slots 0, 2 and 3 set");
    check(desc->slot_1 == nullptr && desc->slot_4 == nullptr && desc->slot_5 == nullptr,
          "slots 1, 4, 5 null");

    check_elaboration(desc);
    check(host().allocations().size() == 1, "phase 0 allocated one block");
    check_one_event(host().process(1), host().process(2));

    const auto *real = static_cast<const change_test_fn *>(desc->real_subprograms);
    check(real[0](5.0, 4.0, 2.0, 0) == 1 && real[0](5.0, 3.0, 2.0, 0) == 0, "change test, slot 2");
    // Complex values by value, through the runtime linked into the DLL.
    const auto *ac = static_cast<const ac_change_test_fn *>(desc->ac_subprograms);
    check(ac[0]({1, 2}, {1, 2}, {0, 0}) == 1 && ac[0]({1, 2}, {1, 3}, {0.5, 0}) == 1 &&
              ac[0]({3, 0}, {1, 0}, {2, 0}) == 0,
          "AC change test, slot 3");

    host().process(1)->closing_word = 0x5a5a5a5a;
    desc->elaborate(host().process(1), ELAB_PHASE_CLOSE);
    check(host().process(1)->closing_word == 0, "phase -1 clears closing_word");
    check_calls("phase -1", {});
    check(fake::ac_host().messages().empty(), "no AC message");

    check(FreeLibrary(dll) != 0, "FreeLibrary");
    std::printf("dll_load_test: %d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
