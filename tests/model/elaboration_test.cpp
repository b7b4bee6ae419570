// Elaboration and the descriptor, against a recording fake host.
#include <climits>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "model/pin_delay.h"
#include "tests/support/model_host_fake.h"

namespace {

using fake::Call;
using fake::CallLog;
using fake::host;

// Checks what elab_desent does for each phase number, by the calls the fake host records, the
// process record passed in and the global rg. Phases 1 and 2 must declare drivers and sensitivity
// in an exact order and set the record's body, phase 0 allocates a block and keeps it in rg, and
// phase -1 clears one word. The Descriptor tests then check the tables through which a host
// reaches the model's functions. The fake host and rg are global, so the fixture resets both
// before each of its tests.
class Elaboration : public ::testing::Test {
protected:
    void SetUp() override
    {
        host().reset();
        rg = nullptr;
    }
};

// Input k, from 0 to 13, owns drivers 3k, 3k + 1 and 3k + 2, which lie on signals 15 + k, 43 + k
// and 29 + k. For input 4 these are drivers 12, 13 and 14 on signals 19, 47 and 33. The edge-time
// tests rely on this numbering.
TEST_F(Elaboration, Phase1DeclaresBodyDriversAndSensitivityInOrder)
{
    process_record *p = host().process(1);
    elab_desent(p, 1);

    // Drivers by input, then event, rise, fall: driver 1 lies on rise_time_0 (43), driver 2
    // on fall_time_0 (29).
    const CallLog expected = {
        {"set_nb_drivers", {1, 42}},
        {"add_driver_in_process", {1, 0, 15}}, {"add_driver_in_process", {1, 1, 43}}, {"add_driver_in_process", {1, 2, 29}},
        {"add_driver_in_process", {1, 3, 16}}, {"add_driver_in_process", {1, 4, 44}}, {"add_driver_in_process", {1, 5, 30}},
        {"add_driver_in_process", {1, 6, 17}}, {"add_driver_in_process", {1, 7, 45}}, {"add_driver_in_process", {1, 8, 31}},
        {"add_driver_in_process", {1, 9, 18}}, {"add_driver_in_process", {1, 10, 46}}, {"add_driver_in_process", {1, 11, 32}},
        {"add_driver_in_process", {1, 12, 19}}, {"add_driver_in_process", {1, 13, 47}}, {"add_driver_in_process", {1, 14, 33}},
        {"add_driver_in_process", {1, 15, 20}}, {"add_driver_in_process", {1, 16, 48}}, {"add_driver_in_process", {1, 17, 34}},
        {"add_driver_in_process", {1, 18, 21}}, {"add_driver_in_process", {1, 19, 49}}, {"add_driver_in_process", {1, 20, 35}},
        {"add_driver_in_process", {1, 21, 22}}, {"add_driver_in_process", {1, 22, 50}}, {"add_driver_in_process", {1, 23, 36}},
        {"add_driver_in_process", {1, 24, 23}}, {"add_driver_in_process", {1, 25, 51}}, {"add_driver_in_process", {1, 26, 37}},
        {"add_driver_in_process", {1, 27, 24}}, {"add_driver_in_process", {1, 28, 52}}, {"add_driver_in_process", {1, 29, 38}},
        {"add_driver_in_process", {1, 30, 25}}, {"add_driver_in_process", {1, 31, 53}}, {"add_driver_in_process", {1, 32, 39}},
        {"add_driver_in_process", {1, 33, 26}}, {"add_driver_in_process", {1, 34, 54}}, {"add_driver_in_process", {1, 35, 40}},
        {"add_driver_in_process", {1, 36, 27}}, {"add_driver_in_process", {1, 37, 55}}, {"add_driver_in_process", {1, 38, 41}},
        {"add_driver_in_process", {1, 39, 28}}, {"add_driver_in_process", {1, 40, 56}}, {"add_driver_in_process", {1, 41, 42}},
        {"alloc_sensitivity_map", {1, 14}},
        {"add_process_in_port_wake_up_list", {1, 0, 0}}, {"add_process_in_port_wake_up_list", {1, 1, 1}},
        {"add_process_in_port_wake_up_list", {1, 2, 2}}, {"add_process_in_port_wake_up_list", {1, 3, 3}},
        {"add_process_in_port_wake_up_list", {1, 4, 4}}, {"add_process_in_port_wake_up_list", {1, 5, 5}},
        {"add_process_in_port_wake_up_list", {1, 6, 6}}, {"add_process_in_port_wake_up_list", {1, 7, 7}},
        {"add_process_in_port_wake_up_list", {1, 8, 8}}, {"add_process_in_port_wake_up_list", {1, 9, 9}},
        {"add_process_in_port_wake_up_list", {1, 10, 10}}, {"add_process_in_port_wake_up_list", {1, 11, 11}},
        {"add_process_in_port_wake_up_list", {1, 12, 12}}, {"add_process_in_port_wake_up_list", {1, 13, 13}},
    };
    EXPECT_EQ(host().calls(), expected);
    // One driver count, 42 drivers, one sensitivity map and 14 wake-up entries make 58; the test
    // of the loaded library uses the same total.
    EXPECT_EQ(host().calls().size(), 58u);
    EXPECT_EQ(p->body, &exec_process__1);
}

// Only input_0 is declared to wake process 2, although its body also reads input_1, input_4 and
// two time signals. A change of those alone does not start it through this list. Its single driver
// lies on signal 14, the output, and is declared by a different host call from process 1's
// drivers.
TEST_F(Elaboration, Phase2DeclaresTheOutputDriverAndInput0)
{
    process_record *p = host().process(2);
    elab_desent(p, 2);
    const CallLog expected = {
        {"set_nb_drivers", {2, 1}},
        {"add_driver_in_proc_portout_one_source", {2, 0, 14}},
        {"alloc_sensitivity_map", {2, 1}},
        {"add_process_in_port_wake_up_list", {2, 0, 0}},
    };
    EXPECT_EQ(host().calls(), expected);
    EXPECT_EQ(p->body, &exec_process__2);
}

TEST_F(Elaboration, Phase0AllocatesTheInstanceBlockEachTime)
{
    elab_desent(nullptr, 0);  // the record is not used
    ASSERT_EQ(host().allocations().size(), 1u);
    EXPECT_EQ(rg, host().allocations()[0]);

    elab_desent(host().process(1), 0);
    ASSERT_EQ(host().allocations().size(), 2u);
    EXPECT_EQ(rg, host().allocations()[1]) << "rg holds the newest block";
    EXPECT_NE(host().allocations()[0], host().allocations()[1]);

    // The log holds the two allocations and nothing else, so a second phase 0 replaces rg without
    // handing the older block back to the host.
    const CallLog expected = {{"vams_calloc", {1, 12}}, {"vams_calloc", {1, 12}}};
    EXPECT_EQ(host().calls(), expected);
    // Phase 0 installs no body even when it is given a real record.
    EXPECT_EQ(host().process(1)->body, nullptr);
}

TEST_F(Elaboration, Phase0WithAFailedAllocationLeavesRgNull)
{
    int sentinel = 0;
    // Starting from a non-null rg proves that phase 0 stores the failed result; the null left by
    // SetUp would look the same if rg were never written.
    rg = &sentinel;
    host().calloc_returns_null = true;
    elab_desent(nullptr, 0);
    EXPECT_EQ(rg, nullptr);
    elab_desent(host().process(1), 1);  // elaboration goes on
    EXPECT_EQ(host().process(1)->body, &exec_process__1);
}

// Copies the record as raw bytes, so a comparison also covers padding and fields that the tests do
// not name. C++ allows an object to be read through unsigned char.
std::vector<unsigned char> bytes_of(const process_record &r)
{
    const auto *b = reinterpret_cast<const unsigned char *>(&r);
    return {b, b + sizeof r};
}

TEST_F(Elaboration, PhaseMinus1ClearsOnlyTheClosingWord)
{
    process_record *p = host().process(1);
    // A non-zero fill makes a stray clearing of another field visible, which a zeroed record would
    // hide.
    std::memset(static_cast<void *>(p), 0xa5, sizeof *p);
    std::vector<unsigned char> expected = bytes_of(*p);
    // The expected image is the same fill with four zero bytes at closing_word, so any other write
    // by phase -1 makes the comparison fail.
    std::memset(expected.data() + offsetof(process_record, closing_word), 0, sizeof(int32_t));

    void *const rg_before = rg;
    elab_desent(p, -1);
    EXPECT_EQ(bytes_of(*p), expected);
    EXPECT_TRUE(host().calls().empty());
    EXPECT_EQ(rg, rg_before);
}

TEST_F(Elaboration, OtherPhasesTouchNothing)
{
    process_record *p = host().process(2);
    std::memset(static_cast<void *>(p), 0x3c, sizeof *p);
    const std::vector<unsigned char> before = bytes_of(*p);
    int sentinel = 0;
    rg = &sentinel;
    // 3 and -2 lie just outside the handled phases -1 to 2, and the two limits catch a phase used
    // in arithmetic or as an index. The record is compared after each call, so the first failure
    // names the phase that wrote.
    for (int32_t phase : {3, 4, -2, 100, INT_MAX, INT_MIN}) {
        elab_desent(p, phase);
        EXPECT_EQ(bytes_of(*p), before) << "phase " << phase;
    }
    EXPECT_TRUE(host().calls().empty());
    EXPECT_EQ(rg, &sentinel);
}

TEST(Descriptor, SlotsPointAtTheElaborationAndSubprogramTables)
{
    EXPECT_EQ(elab_funcs.elaborate, &elab_desent);
    EXPECT_EQ(elab_funcs.slot_1, nullptr);
    // The subprogram slots are untyped pointers, so the compiler cannot catch two swapped tables;
    // only these comparisons do.
    EXPECT_EQ(elab_funcs.real_subprograms, static_cast<const void *>(code_suprgs));
    EXPECT_EQ(elab_funcs.ac_subprograms, static_cast<const void *>(ac_code_suprgs));
    EXPECT_EQ(elab_funcs.slot_4, nullptr);
    EXPECT_EQ(elab_funcs.slot_5, nullptr);
    // The descriptor is exactly six pointers long: an added member or padding would change the
    // layout that a host compiled separately reads.
    EXPECT_EQ(sizeof elab_funcs, 6 * sizeof(void *));
    EXPECT_EQ(code_suprgs[0], &exec_subprg__0);
    EXPECT_EQ(ac_code_suprgs[0], &ac_exec_subprg__0);
}

TEST(Descriptor, DblinesHoldsTheStatementLinesOfBothBodies)
{
    std::vector<int32_t> expected;
    // Input k contributes six lines from 110 + 10k on: 110, 111, 113, 114, 116 and 117 for input
    // 0, and 240 to 247 with the same gaps for input 13. With the four lines of the other body
    // that makes 88, and comparing whole vectors also checks PD_DBLINES.
    for (int k = 0; k < 14; ++k)
        for (int d : {0, 1, 3, 4, 6, 7})
            expected.push_back(110 + 10 * k + d);
    for (int line : {255, 256, 257, 259})
        expected.push_back(line);
    EXPECT_EQ(std::vector<int32_t>(dblines, dblines + PD_DBLINES), expected);
}

}  // namespace
