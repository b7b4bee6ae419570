// Process 2, the output delay, and the real change test, against a recording fake host.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "model/pin_delay.h"
#include "tests/support/model_host_fake.h"

namespace {

using fake::CallLog;
using fake::host;

// Checks how process 2 turns an activation into a delayed assignment of input_0's code to the
// output. A falling edge of input_0 while fall_time_1 is now gives 23 ns; failing that,
// rise_time_2 at now gives 25 ns; failing that, only the deactivation call is made. The fixture
// sets both times before the current time, so neither branch opens until a test moves one of them.
// Further tests cover the flag computed from input_1 and input_4, and the change test called
// directly.
constexpr int kFallTime1 = 30;
// The fall times start at signal 29 and the rise times at 43, so input 1's fall is signal 30 and
// input 2's rise is signal 45.
constexpr int kRiseTime2 = 45;
constexpr double kNow = 40e-9;
// With c = 0 the change test compares 40 ns - 10 ns with 0; 30 ns is not below it, so such a time
// does not count as now.
constexpr double kEarlier = 10e-9;

class OutputDelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        host().reset();
        host().elaborate(elab_desent);
        sim_anow = kNow;
        host().set_real(kFallTime1, kEarlier);
        host().set_real(kRiseTime2, kEarlier);
    }
    process_record *p() { return host().process(2); }
    void run() { exec_process__2(p()); }

    // Expects transaction number 0, so it fits only the first assignment after a reset, with no
    // transaction already pending on the driver.
    static CallLog scheduled(int64_t delay, int64_t code)
    {
        return {{"sqs_desactivate_process", {2}}, {"new_transaction", {delay, code}}, {"sqs_activate_driver", {0, 0}}};
    }
};

// The deactivation call is made on each activation, so a run without an assignment still leaves
// this one entry.
const CallLog kNothing = {{"sqs_desactivate_process", {2}}};

// Branches of one activation. "now" marks a time signal that equals the current time.
struct BranchCase {
    const char *what;
    int before, now;
    bool event;
    bool fell_now;  // fall_time_1 == now
    bool rose_now;  // rise_time_2 == now
    int64_t delay;  // -1: no assignment
};

// The event and edge of input_0 matter only to the 23 ns branch. 'X' to '0' fails it although
// fall_time_1 is now, and the process goes on to rise_time_2. The 25 ns branch takes whatever code
// input_0 has, so the last case schedules a 'Z'.
const BranchCase kBranches[] = {
    {"input_1 fell, input_0 falls: 23 ns", SL_1, SL_0, true, true, false, 23'000'000},
    {"input_1 fell and input_2 rose, input_0 falls: 23 ns wins", SL_1, SL_0, true, true, true, 23'000'000},
    {"'1' to 'L' is a falling edge", SL_1, SL_L, true, true, false, 23'000'000},
    {"'H' to '0' is a falling edge", SL_H, SL_0, true, true, true, 23'000'000},
    {"input_1 fell, input_0 rises, input_2 rose: 25 ns", SL_0, SL_1, true, true, true, 25'000'000},
    {"input_1 fell, input_0 rises, input_2 did not rise", SL_0, SL_1, true, true, false, -1},
    {"input_0 falls, only input_2 rose: 25 ns", SL_1, SL_0, true, false, true, 25'000'000},
    {"input_0 'X' to '0' is no falling edge: 25 ns", SL_X, SL_0, true, true, true, 25'000'000},
    {"no event on input_0: no falling edge", SL_1, SL_0, false, true, false, -1},
    {"neither time is now", SL_1, SL_0, true, false, false, -1},
    {"input_2 rose, input_0 to 'Z'", SL_1, SL_Z, true, false, true, 25'000'000},
};

TEST_F(OutputDelay, BranchesAndTheirOrder)
{
    for (const BranchCase &c : kBranches) {
        // Called by hand because GoogleTest runs it once per test, while each row needs an empty
        // log, no pending transaction and serials from 0.
        SetUp();
        host().set_signal(0, c.now, c.before, c.event);
        host().set_real(kFallTime1, c.fell_now ? kNow : kEarlier);
        host().set_real(kRiseTime2, c.rose_now ? kNow : kEarlier);
        run();
        EXPECT_EQ(host().calls(), c.delay < 0 ? kNothing : scheduled(c.delay, c.now)) << c.what;
    }
}

TEST_F(OutputDelay, TheChangeTestSeesATimeLaterThanNow)
{
    // b > a passes the change test with c = 0: a time signal ahead of sim_anow counts as now.
    host().set_signal(0, SL_0, SL_1, true);
    host().set_real(kFallTime1, kNow * 2);
    run();
    EXPECT_EQ(host().calls(), scheduled(23'000'000, SL_0));
}

TEST_F(OutputDelay, DelayIsTheLiteralOverTheResolutionTruncated)
{
    struct Row {
        int64_t mintr, steps_23, steps_25;
    };
    // The delays are 23'000'000 and 25'000'000 divided by velk_mintr, rounded down. At 10'000'000
    // both become 2, and at 23'000'001 the first is 0 while the second is still 1. A delay of 0
    // still makes a transaction.
    const Row rows[] = {
        {1, 23'000'000, 25'000'000}, {1000, 23'000, 25'000},     {10'000'000, 2, 2},
        {23'000'001, 0, 1},          {25'000'000, 0, 1},         {25'000'001, 0, 0},
        {std::numeric_limits<int64_t>::max(), 0, 0},
    };
    for (const Row &r : rows) {
        for (bool fall_branch : {true, false}) {
            SetUp();
            velk_mintr = r.mintr;
            // Both branches get the same falling edge. In the 25 ns round fall_time_1 stays at the
            // earlier time, so the edge alone must not select 23 ns.
            host().set_signal(0, SL_0, SL_1, true);
            host().set_real(fall_branch ? kFallTime1 : kRiseTime2, kNow);
            run();
            EXPECT_EQ(host().calls(), scheduled(fall_branch ? r.steps_23 : r.steps_25, SL_0))
                << "velk_mintr " << r.mintr << (fall_branch ? " 23 ns" : " 25 ns");
        }
    }
}

TEST_F(OutputDelay, APendingDriverGetsAnInertialAssignment)
{
    // A pending transaction changes the route: one inertial assignment with 23'000'000 / 1000 =
    // 23'000 steps and no new_transaction. The code 'L' is passed on as it is, not turned into
    // '0'.
    host().set_pending(2, 0);
    velk_mintr = 1000;
    host().set_signal(0, SL_L, SL_1, true);
    host().set_real(kFallTime1, kNow);
    run();
    const CallLog expected = {{"sqs_desactivate_process", {2}},
                              {"inertial_assign_driver_n0_one_tr", {0, SL_L, 23'000}}};
    EXPECT_EQ(host().calls(), expected);
}

TEST_F(OutputDelay, Input14FlagUsesRawCodes)
{
    struct Row {
        int input_1, input_4, flag;
    };
    // The flag is 1 when input_1 is not '0' and input_4 is not '1', by exact code. 'L' with 'H'
    // therefore gives 1, although these are the weak forms of '0' and '1', while 'H' with '1'
    // gives 0.
    const Row rows[] = {
        {SL_L, SL_H, 1}, {SL_1, SL_0, 1}, {SL_U, SL_DC, 1}, {SL_1, SL_1, 0},
        {SL_H, SL_1, 0}, {SL_0, SL_0, 0}, {SL_0, SL_1, 0},  {SL_0, SL_H, 0},
    };
    for (const Row &r : rows) {
        SetUp();
        host().set_signal(1, r.input_1, SL_U, false);
        host().set_signal(4, r.input_4, SL_U, false);
        run();
        EXPECT_EQ(host().process2_vars().input_1_4_flag, r.flag) << r.input_1 << ", " << r.input_4;
        EXPECT_EQ(host().calls(), kNothing) << "the flag does not affect the output";
    }
}

// A '0' on input_1 settles the flag, so the process must test input_1 first and skip input_4; the
// other order would follow the null pointer.
TEST_F(OutputDelay, Input4IsNotReadWhenInput1IsZero)
{
    host().set_signal(1, SL_0, SL_U, false);
    host().signal(4).value = nullptr;  // reading it would crash
    run();
    EXPECT_EQ(host().process2_vars().input_1_4_flag, 0);
}

TEST_F(OutputDelay, OnlyTheFlagOfTheVariableBlockIsWritten)
{
    process2_variables expected;
    // The comparison relies on the fake's reset filling the block with the same 0xa5 pattern. The
    // flag is expected to be 1 because input_1 is '1' and input_4 is not '1' after a reset.
    std::memset(&expected, 0xa5, sizeof expected);
    expected.input_1_4_flag = 1;
    host().set_signal(1, SL_1, SL_U, false);
    run();
    EXPECT_EQ(std::memcmp(&host().process2_vars(), &expected, sizeof expected), 0);
}

TEST(ChangeTest, Table)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double a, b, c;
        int32_t result;
    };
    // The result is 1 when a equals b or a - b is below c. (5, 4, 2) passes as 1 < 2, and (5, 3,
    // 2) fails as 2 is not below 2. (5, 5, NaN) passes by equality alone, since no comparison with
    // NaN is true, and so does (-0.0, 0.0, -1).
    const Row rows[] = {
        {5.0, 5.0, 0.0, 1}, {5.0, 4.0, 0.0, 0}, {4.0, 5.0, 0.0, 1}, {5.0, 4.0, 2.0, 1}, {5.0, 3.0, 2.0, 0},
        {nan, 5.0, 0.0, 0}, {5.0, nan, 0.0, 0}, {nan, nan, 1.0, 0}, {nan, 5.0, inf, 0}, {5.0, nan, nan, 0},
        {5.0, 5.0, nan, 1}, {5.0, 4.0, nan, 0}, {4.0, 5.0, nan, 0},
        {0.0, -0.0, 0.0, 1}, {-0.0, 0.0, -1.0, 1}, {inf, inf, 0.0, 1}, {-inf, -inf, 0.0, 1},
        {inf, -inf, inf, 0},  // inf - -inf = inf, not below inf
        {-inf, inf, 0.0, 1},  // -inf - inf = -inf < 0
        {inf, 5.0, inf, 0},   {5.0, -inf, inf, 0},
        {1e308, -1e308, inf, 0},  // a - b overflows to inf, not below inf
        {1.0, 1.0 - 0x1p-53, 0x1p-53, 0},  // a - b rounds to 2^-53 exactly: not below c
    };
    // Each row is called directly with two context words and once through the table, and the
    // result must be the same each time.
    for (const Row &r : rows) {
        EXPECT_EQ(exec_subprg__0(r.a, r.b, r.c, 0), r.result) << r.a << ", " << r.b << ", " << r.c;
        EXPECT_EQ(exec_subprg__0(r.a, r.b, r.c, -1), r.result) << "the context word is not read";
        EXPECT_EQ(code_suprgs[0](r.a, r.b, r.c, 7), r.result);
    }
}

}  // namespace
