// Process 1, the edge-time recorder, against a recording fake host.
#include <bit>
#include <string>

#include <gtest/gtest.h>

#include "model/pin_delay.h"
#include "tests/support/model_host_fake.h"

namespace {

using fake::Call;
using fake::CallLog;
using fake::host;

// Runs process 1 against the fake host and checks that it records the time of an input's event,
// and of its rising or falling edge, on that input's three drivers. Each test sets sim_anow and
// the signals, calls the body and compares the recorded calls, so a missing, extra or misplaced
// call shows. A driver with no pending transaction gets a new one and is activated; one that has a
// transaction gets a zero-delay assignment. A reset must be followed by elaboration before the
// body runs.
const char *const kCodeNames = "UX01ZWLH-";

// IEEE 1164 rising_edge and falling_edge for a signal with an event, by (value before, value
// now): r = rising, f = falling, . = neither.
//
//                                now:  U X 0 1 Z W L H -
const char *const kEdgeGrid[9] = {/* U */ ". . . . . . . . .",
                                  /* X */ ". . . . . . . . .",
                                  /* 0 */ ". . . r . . . r .",
                                  /* 1 */ ". . f . . . f . .",
                                  /* Z */ ". . . . . . . . .",
                                  /* W */ ". . . . . . . . .",
                                  /* L */ ". . . r . . . r .",
                                  /* H */ ". . f . . . f . .",
                                  /* - */ ". . . . . . . . ."};

// A row holds one character and one space per column, so column now is at index 2 * now. From '0'
// (2) to '1' (3) reads index 6 of the third row, an r.
char edge_of(int before, int now) { return kEdgeGrid[before][2 * now]; }

int64_t bits(double t) { return std::bit_cast<int64_t>(t); }

// A fresh transaction on driver i: new_transaction, then sqs_activate_driver with it pending.
void expect_new(CallLog &log, int driver, double t, int64_t serial)
{
    // The fake numbers transactions from 0 after a reset, so callers must pass serials in the
    // order in which the process makes them.
    log.push_back({"new_transaction", {0, bits(t)}});
    log.push_back({"sqs_activate_driver", {driver, serial}});
}

class EdgeTimes : public ::testing::Test {
protected:
    void SetUp() override
    {
        host().reset();
        host().elaborate(elab_desent);
    }
    process_record *p() { return host().process(1); }
};

TEST_F(EdgeTimes, EveryPairOfCodesFollowsIeee1164Edges)
{
    for (int before = 0; before < 9; ++before)
        for (int now = 0; now < 9; ++now) {
            // A fresh host for each pair restarts the serials at 0 and removes the previous pair's
            // event and pending transactions.
            host().reset();
            host().elaborate(elab_desent);
            // The 81 pairs are spread over the 14 inputs, each with its own time. '0' to '1' is
            // pair 21: input 7 at 22 ns, which expects transactions on drivers 21 and 22.
            const int k = (before * 9 + now) % PD_INPUTS;
            const double t = 1e-9 * (before * 9 + now + 1);
            sim_anow = t;
            host().set_signal(k, now, before, true);

            exec_process__1(p());

            CallLog expected = {{"sqs_desactivate_process", {1}}};
            int64_t serial = 0;
            // An event is recorded even when the code is the same before and after; only the edge
            // drivers depend on the grid.
            expect_new(expected, 3 * k, t, serial++);
            if (edge_of(before, now) == 'r')
                expect_new(expected, 3 * k + 1, t, serial++);
            if (edge_of(before, now) == 'f')
                expect_new(expected, 3 * k + 2, t, serial++);
            EXPECT_EQ(host().calls(), expected)
                << "input_" << k << " '" << kCodeNames[before] << "' -> '" << kCodeNames[now] << "'";
        }
}

TEST_F(EdgeTimes, NoEventMakesOnlyTheDeactivationCall)
{
    for (int k = 0; k < PD_INPUTS; ++k)
        host().set_signal(k, SL_1, SL_0, false);  // would be rising edges, but no event
    sim_anow = 5e-9;
    exec_process__1(p());
    EXPECT_EQ(host().calls(), (CallLog{{"sqs_desactivate_process", {1}}}));
}

TEST_F(EdgeTimes, SeveralInputsAreHandledInIncreasingOrder)
{
    const double t = 7.5e-9;
    sim_anow = t;
    // The inputs are set out of order on purpose, so the increasing order in the log can only come
    // from the process.
    host().set_signal(13, SL_H, SL_L, true);  // rising
    host().set_signal(0, SL_L, SL_1, true);   // falling
    host().set_signal(5, SL_Z, SL_1, true);   // event only
    host().set_signal(9, SL_1, SL_0, false);  // no event
    host().set_pending(1, 3 * 5);              // input 5's event driver already has a transaction

    exec_process__1(p());

    // Serials start at 1 because set_pending took number 0. Input 0 uses drivers 0 and 2, input 5
    // only driver 15, and input 13 drivers 39 and 40.
    const CallLog expected = {
        {"sqs_desactivate_process", {1}},
        {"new_transaction", {0, bits(t)}}, {"sqs_activate_driver", {0, 1}},
        {"new_transaction", {0, bits(t)}}, {"sqs_activate_driver", {2, 2}},
        {"assign0d_one_tr", {15, bits(t)}},
        {"new_transaction", {0, bits(t)}}, {"sqs_activate_driver", {39, 3}},
        {"new_transaction", {0, bits(t)}}, {"sqs_activate_driver", {40, 4}},
    };
    EXPECT_EQ(host().calls(), expected);
}

TEST_F(EdgeTimes, APendingDriverGetsAZeroDelayAssignment)
{
    const double t = 3e-9;
    sim_anow = t;
    host().set_signal(4, SL_0, SL_1, true);
    // Drivers 12 and 14 are the event and fall drivers of input 4, the two that a change from '1'
    // to '0' uses. Both being pending, no new transaction may appear in the log.
    host().set_pending(1, 12);
    host().set_pending(1, 14);
    transaction *const before = host().driver(1, 12)->pending;

    exec_process__1(p());

    const CallLog expected = {
        {"sqs_desactivate_process", {1}},
        {"assign0d_one_tr", {12, bits(t)}},
        {"assign0d_one_tr", {14, bits(t)}},
    };
    EXPECT_EQ(host().calls(), expected);
    EXPECT_EQ(host().driver(1, 12)->pending, before) << "the model leaves a pending field alone";
}

TEST_F(EdgeTimes, TheNewTransactionIsStoredInPending)
{
    sim_anow = 1e-9;
    host().set_signal(2, SL_1, SL_0, true);
    exec_process__1(p());
    // For input 2, driver 6 takes the event and driver 7 the rise; driver 8, for the fall, must
    // stay without a transaction.
    EXPECT_EQ(host().id_of(host().driver(1, 6)->pending), 0);
    EXPECT_EQ(host().id_of(host().driver(1, 7)->pending), 1);
    EXPECT_EQ(host().driver(1, 8)->pending, nullptr);
}

TEST_F(EdgeTimes, TheTimeIsCopiedBitForBit)
{
    // Values that rounding, arithmetic or a pass through float would alter: negative zero, the
    // smallest denormal, a neighbour of 1e-9 and the largest negative finite number.
    for (double t : {0.0, -0.0, 5e-324, 1.0000000000000002e-9, -1.7976931348623157e308}) {
        host().reset();
        host().elaborate(elab_desent);
        sim_anow = t;
        host().set_signal(11, SL_X, SL_U, true);
        exec_process__1(p());
        // 'U' to 'X' is an event but no edge, so the log holds the deactivation and the two calls
        // for the event driver.
        ASSERT_EQ(host().calls().size(), 3u);
        EXPECT_EQ(host().calls()[1], (Call{"new_transaction", {0, bits(t)}}));
    }
}

}  // namespace
