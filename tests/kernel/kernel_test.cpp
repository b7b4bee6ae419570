// The simulation cycle, drivers and the inertial rules, on scripted models.
#include <bit>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_interface.h"
#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "kernel/model_library.h"
#include "model/pin_delay.h"
#include "tests/kernel/scripted_model.h"
#include "tests/support/double_bits.h"

namespace {

using simhost::Kernel;
using simhost::KernelOptions;
using simhost::StimulusEvent;
using simhost::WaveformElement;
using test::scripted;

// Signals 0 a, 1 b (inputs), 2 x (internal), 3 y (output), 4 r and 5 q (reals, r initially 2.5).
const char *const fixture_json = R"({
  "format": "simhost-model", "version": 1, "model": "fixture",
  "signals": [
    {"name": "a", "type": "std_ulogic", "mode": "in"},
    {"name": "b", "type": "std_ulogic", "mode": "in", "initial": "0"},
    {"name": "x", "type": "std_ulogic", "mode": "internal"},
    {"name": "y", "type": "std_ulogic", "mode": "out", "initial": "1"},
    {"name": "r", "type": "real", "mode": "internal", "initial": 2.5},
    {"name": "q", "type": "real", "mode": "internal"}
  ],
  "processes": [{"name": "p1", "phase": 1}, {"name": "p2", "phase": 2, "variable_blocks": [16]}]
})";
enum { A, B, X, Y, R, Q };

// Process `phase` drives the signals `drives` (driver i on drives[i]) and wakes on `wakes`.
struct Shape {
    std::vector<int32_t> drives;
    std::vector<int32_t> wakes;
};

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { scripted() = {}; }

    void shape(std::map<int32_t, Shape> shapes)
    {
        scripted().elaborate = [shapes](process_record *p, int32_t phase) {
            auto it = shapes.find(phase);
            if (it == shapes.end())
                return;
            set_nb_drivers(p, static_cast<int32_t>(it->second.drives.size()));
            for (size_t i = 0; i < it->second.drives.size(); ++i)
                add_driver_in_process(p, static_cast<int32_t>(i), it->second.drives[i]);
            alloc_sensitivity_map(p, static_cast<int32_t>(it->second.wakes.size()));
            for (size_t i = 0; i < it->second.wakes.size(); ++i)
                add_process_in_port_wake_up_list(p, static_cast<int32_t>(i), it->second.wakes[i]);
        };
    }

    Kernel &make(KernelOptions options = {})
    {
        kernel_ = std::make_unique<Kernel>(test::scripted_descriptor(), test::manifest(fixture_json), options);
        return *kernel_;
    }

    std::unique_ptr<Kernel> kernel_;
};

// The protocol of the model's assignments: start a waveform when pending is null.
void assign(process_record *p, int32_t drv, int64_t value, int64_t delay)
{
    driver_record *d = p->drivers[drv];
    if (!d->pending) {
        d->pending = new_transaction(delay, value);
        sqs_activate_driver(d);
    } else if (delay == 0) {
        assign0d_one_tr(d, value);
    } else {
        inertial_assign_driver_n0_one_tr(d, value, delay);
    }
}

bool event(process_record *p, int32_t sig) { return p->signals[sig]->state->flags & SIGNAL_FLAG_EVENT; }
int32_t code(process_record *p, int32_t sig) { return *p->signals[sig]->value; }

TEST_F(KernelTest, InitializationGivesInitialValuesAndRunsEveryProcessOnce)
{
    shape({{1, {{X}, {A}}}, {2, {{Q}, {B}}}});
    std::vector<std::string> log;
    scripted().body[0] = [&](process_record *p) {
        sqs_desactivate_process(p);
        for (int32_t s = 0; s < 6; ++s)
            EXPECT_FALSE(event(p, s)) << s;
        EXPECT_EQ(code(p, A), SL_U);
        EXPECT_EQ(code(p, B), SL_0);
        EXPECT_EQ(code(p, Y), SL_1);
        EXPECT_SAME_DOUBLE(p->signals[R]->real_value, 2.5);
        EXPECT_SAME_DOUBLE(p->signals[Q]->real_value, -1.7976931348623157e308);  // real'left
        EXPECT_SAME_DOUBLE(sim_anow, 0.0);
        log.push_back("p1");
        assign(p, 0, SL_1, 0);  // takes effect in the first cycle at time 0
    };
    scripted().body[1] = [&](process_record *p) {
        sqs_desactivate_process(p);
        ASSERT_NE(p->variable_blocks, nullptr);
        const auto *block = static_cast<const unsigned char *>(p->variable_blocks[0]);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(block[i], 0);
        log.push_back("p2");
    };
    Kernel &k = make();
    simhost::initialize(k);
    EXPECT_EQ(log, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(k.delta(), -1);
    EXPECT_EQ(k.code(X), SL_U);
    ASSERT_TRUE(simhost::cycle(k));
    EXPECT_EQ(k.now_step(), 0);
    EXPECT_EQ(k.delta(), 0);
    EXPECT_EQ(k.code(X), SL_1);
    EXPECT_TRUE(k.has_event(X));
    EXPECT_FALSE(simhost::cycle(k));
    EXPECT_EQ(log.size(), 2u);  // nothing is sensitive to x
}

TEST_F(KernelTest, DeltaCyclesRunInOrderAndProcessesInProcessOrder)
{
    // a -> p2 -> x (zero delay) -> p1 -> y (zero delay); both are also woken by b.
    shape({{1, {{Y}, {X, B}}}, {2, {{X}, {B, A}}}});
    std::vector<std::string> log;
    auto note = [&](const char *who, process_record *p) {
        std::string s = std::string(who) + "@" + std::to_string(kernel_->now_step()) + "." +
                        std::to_string(kernel_->delta());
        for (int32_t sig : {A, B, X, Y})
            if (event(p, sig))
                s += " " + std::string("abxy").substr(sig, 1);
        log.push_back(s);
    };
    scripted().body[0] = [&](process_record *p) {
        sqs_desactivate_process(p);
        note("p1", p);
        if (event(p, X))
            assign(p, 0, code(p, X), 0);
    };
    scripted().body[1] = [&](process_record *p) {
        sqs_desactivate_process(p);
        note("p2", p);
        if (event(p, A))
            assign(p, 0, code(p, A), 0);
    };
    Kernel &k = make();
    // a at 10 delta 0 starts a chain a -> x -> y that ends in delta 2; b comes in delta 3.
    simhost::set_stimulus_source(k, test::events({{10, 0, A, SL_1}, {10, 3, B, SL_1}, {20, 2, A, SL_0}}));
    simhost::run_to_end(k);
    const std::vector<std::string> expected = {
        "p1@0.-1", "p2@0.-1",           // initialization
        "p2@10.0 a",                    // a changes; p2 schedules x
        "p1@10.1 x",                    // x changes; p1 schedules y
        "p1@10.3 b", "p2@10.3 b",       // y stays '1' in delta 2; b wakes both, in process order
        "p2@20.2 a", "p1@20.3 x",       // delta 2 of 20 reached through two empty cycles
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(k.code(Y), SL_0);
    EXPECT_EQ(k.stats().time_steps, 2u);
    EXPECT_EQ(k.stats().cycles, 4u + 5u);  // 10: deltas 0..3; 20: deltas 0..4
    EXPECT_EQ(k.stats().events, 3u + 3u);  // a x b; then a x y
}

}  // namespace

namespace {

// ---- LRM 10.5.2.2: the marking steps, one case each, at time 0 on driver 0 of p1 (x). ----

enum class Op { transport, inertial, zero_delay, general };
struct Assignment {
    Op op;
    int64_t value;
    int64_t delay;
    int64_t reject = 0;  // Op::general
};
struct MarkingCase {
    const char *name;
    std::vector<Assignment> setup;  // built with transport delay
    Assignment update;
    std::vector<WaveformElement> expected;
};

const int64_t v0 = SL_0, v1 = SL_1;
const MarkingCase marking_cases[] = {
    {"a_deletes_old_at_or_after_the_new_time", {{Op::transport, v1, 10}, {Op::transport, v0, 20}, {Op::transport, v1, 30}},
     {Op::transport, v0, 20}, {{10, v1}, {20, v0}}},
    {"a_then_3_same_value_later_is_replaced", {{Op::transport, v1, 20}}, {Op::inertial, v1, 10}, {{10, v1}}},
    {"2_keeps_what_lies_before_the_rejection_window", {{Op::transport, v1, 5}, {Op::transport, v0, 8}},
     {Op::general, v1, 10, 3}, {{5, v1}, {10, v1}}},
    {"3_keeps_the_run_of_the_new_value_before_it", {{Op::transport, v0, 5}, {Op::transport, v1, 6}, {Op::transport, v1, 7}},
     {Op::inertial, v1, 10}, {{6, v1}, {7, v1}, {10, v1}}},
    {"3_an_equal_value_behind_another_value_is_not_kept",
     {{Op::transport, v1, 5}, {Op::transport, v0, 6}, {Op::transport, v1, 7}}, {Op::inertial, v1, 10}, {{7, v1}, {10, v1}}},
    {"3_the_run_may_reach_behind_the_window", {{Op::transport, v1, 2}, {Op::transport, v1, 8}},
     {Op::general, v1, 10, 5}, {{2, v1}, {8, v1}, {10, v1}}},
    {"5_deletes_every_unmarked_old_transaction", {{Op::transport, v1, 5}, {Op::transport, v0, 6}},
     {Op::inertial, v1, 10}, {{10, v1}}},
    {"5_a_waveform_of_one_value_is_kept_whole", {{Op::transport, v1, 5}, {Op::transport, v1, 8}},
     {Op::inertial, v1, 10}, {{5, v1}, {8, v1}, {10, v1}}},
    {"zero_delay_replaces_every_pending_transaction", {{Op::transport, v1, 5}, {Op::transport, v0, 8}},
     {Op::zero_delay, v0, 0}, {{0, v0}}},
    {"inertial_zero_delay_replaces_them_too", {{Op::transport, v1, 5}, {Op::transport, v0, 8}},
     {Op::inertial, v1, 0}, {{0, v1}}},
};

class MarkingSteps : public KernelTest, public ::testing::WithParamInterface<MarkingCase> {};

void perform(driver_record *d, const Assignment &a)
{
    switch (a.op) {
    case Op::transport: simhost::assign_driver(d, a.value, a.delay, 0); break;
    case Op::inertial: inertial_assign_driver_n0_one_tr(d, a.value, a.delay); break;
    case Op::zero_delay: assign0d_one_tr(d, a.value); break;
    case Op::general: simhost::assign_driver(d, a.value, a.delay, a.reject); break;
    }
}

TEST_P(MarkingSteps, UpdateTheProjectedWaveform)
{
    const MarkingCase &c = GetParam();
    shape({{1, {{X}, {A}}}});
    std::vector<WaveformElement> after;
    scripted().body[0] = [&](process_record *p) {
        sqs_desactivate_process(p);
        for (const Assignment &a : c.setup)
            perform(p->drivers[0], a);
        perform(p->drivers[0], c.update);
        after = simhost::waveform(*kernel_, 1, 0);
    };
    simhost::initialize(make());
    EXPECT_EQ(after, c.expected);
    EXPECT_NE(kernel_->process(1)->drivers[0]->pending, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lrm10_5_2_2, MarkingSteps, ::testing::ValuesIn(marking_cases),
                         [](const auto &info) { return std::string(info.param.name); });

std::ostream &operator<<(std::ostream &os, const WaveformElement &e) { return os << e.value << "@" << e.step; }

TEST_F(KernelTest, PendingNamesTheEarliestTransactionUntilTheWaveformEmpties)
{
    shape({{1, {{X}, {A}}}});
    transaction *first = nullptr;
    scripted().body[0] = [&](process_record *p) {
        sqs_desactivate_process(p);
        driver_record *d = p->drivers[0];
        if (kernel_->delta() < 0) {
            ASSERT_EQ(d->pending, nullptr);
            first = new_transaction(10, v1);
            d->pending = first;
            sqs_activate_driver(d);
            inertial_assign_driver_n0_one_tr(d, v1, 20);  // joins the run: the head stays
            EXPECT_EQ(d->pending, first);
            inertial_assign_driver_n0_one_tr(d, v1, 30);
        } else {
            // At 15, a zero-delay assignment replaces the two still pending.
            assign0d_one_tr(d, v0);
            EXPECT_EQ(simhost::waveform(*kernel_, 1, 0), (std::vector<WaveformElement>{{15, v0}}));
        }
    };
    Kernel &k = make();
    simhost::set_stimulus_source(k, test::events({{15, 0, A, SL_1}}));
    simhost::initialize(k);
    driver_record *d = k.process(1)->drivers[0];
    EXPECT_EQ(d->pending, first);

    ASSERT_TRUE(simhost::cycle(k));  // 10: the first matures
    EXPECT_EQ(k.now_step(), 10);
    EXPECT_EQ(k.code(X), SL_1);
    EXPECT_EQ(simhost::waveform(k, 1, 0).size(), 2u);
    EXPECT_NE(d->pending, nullptr);
    EXPECT_NE(d->pending, first);

    ASSERT_TRUE(simhost::cycle(k));  // 15: a wakes p1
    EXPECT_NE(d->pending, nullptr);
    ASSERT_TRUE(simhost::cycle(k));  // 15 delta 1: x becomes '0', the waveform empties
    EXPECT_EQ(k.now_step(), 15);
    EXPECT_EQ(k.delta(), 1);
    EXPECT_EQ(k.code(X), SL_0);
    EXPECT_EQ(d->pending, nullptr);
    EXPECT_TRUE(simhost::waveform(k, 1, 0).empty());
    EXPECT_FALSE(simhost::cycle(k));
}

TEST_F(KernelTest, TransactionMemoryIsReused)
{
    // An oscillator: x <= not x after 1, 100000 times, with a second transaction pending.
    shape({{1, {{X}, {X}}}});
    std::set<const void *> seen;
    scripted().body[0] = [&](process_record *p) {
        sqs_desactivate_process(p);
        const int64_t next = code(p, X) == SL_1 ? v0 : v1;
        assign(p, 0, next, 1);
        inertial_assign_driver_n0_one_tr(p->drivers[0], next, 2);
        seen.insert(p->drivers[0]->pending);
    };
    KernelOptions options;
    options.stop_step = 100000;
    Kernel &k = make(options);
    simhost::run_to_end(k);
    EXPECT_EQ(k.stats().now_step, 100000);
    EXPECT_GE(k.stats().events, 99999u);
    EXPECT_LE(seen.size(), 256u);  // one pool chunk serves the whole run
}

TEST_F(KernelTest, RealSignalsTakeTheBitsOfTheValueAndSimAnowFollowsTime)
{
    shape({{1, {{R, Q}, {A}}}});
    scripted().body[0] = [&](process_record *p) {
        sqs_desactivate_process(p);
        if (!event(p, A))
            return;
        assign(p, 0, std::bit_cast<int64_t>(sim_anow), 0);
        assign(p, 1, std::bit_cast<int64_t>(-0.0), 0);
    };
    KernelOptions options;
    options.resolution_fs = 1000;  // 1 ps steps
    Kernel &k = make(options);
    simhost::set_stimulus_source(k, test::events({{23000, 0, A, SL_1}}));  // 23 ns
    simhost::run_to_end(k);
    EXPECT_SAME_DOUBLE(k.real(R), static_cast<double>(int64_t{23000} * 1000) * 1e-15);
    EXPECT_SAME_DOUBLE(k.real(Q), -0.0);
    EXPECT_EQ(velk_mintr, 1000);
}

TEST_F(KernelTest, StopTimeEndsTheRunWithTransactionsPending)
{
    shape({{1, {{X}, {A}}}});
    scripted().body[0] = [&](process_record *p) {
        sqs_desactivate_process(p);
        assign(p, 0, v1, 100);
    };
    KernelOptions options;
    options.stop_step = 99;
    Kernel &k = make(options);
    simhost::run_to_end(k);
    EXPECT_EQ(k.code(X), SL_U);
    EXPECT_EQ(k.stats().now_step, 99);
    EXPECT_EQ(simhost::waveform(k, 1, 0).size(), 1u);
}

// The delta limit: a model that loops in zero delay is a model fault naming what still changes;
// a stimulus event so late in its time step that the model's response cannot fit under the
// limit is a stimulus error at the event's line.
TEST_F(KernelTest, TheDeltaLimitBlamesALateStimulusEventOrALoopingModel)
{
    const struct {
        const char *name;
        bool loops;          // p1 keeps toggling x, and p2 counts in r, at zero delay
        uint32_t delta;      // of the stimulus event on a
        const char *error;   // "" for a run that ends normally
        bool model_fault;
    } cases[] = {
        {"response_fits", false, 8, "", false},
        {"response_beyond_the_limit", false, 10, "test:7: the model's response to this event at delta 10 runs to "
                                                 "delta cycle 12, beyond --stop-delta 10", false},
        {"loop_after_a_late_event", true, 4, "model fault at 0 fs: delta cycle 15 exceeds --stop-delta 10", true},
        {"loop_after_an_event_at_delta_0", true, 0,
         "model fault at 0 fs: delta cycle 11 exceeds --stop-delta 10 (a zero-delay loop?); still changing: "
         "x (process 1 'p1'), r (process 2 'p2')", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kernel_.reset();
        scripted() = {};
        shape({{1, {{X}, {A, X}}}, {2, {{R}, {X}}}});
        const bool loops = c.loops;
        scripted().body[0] = [loops](process_record *p) {  // x follows a, then toggles if looping
            sqs_desactivate_process(p);
            if (event(p, A))
                assign(p, 0, code(p, A), 0);
            else if (loops && event(p, X))
                assign(p, 0, code(p, X) == SL_1 ? SL_0 : SL_1, 0);
        };
        scripted().body[1] = [](process_record *p) {  // r counts the rising edges of x
            sqs_desactivate_process(p);
            if (event(p, X) && code(p, X) == SL_1)
                assign(p, 0, std::bit_cast<int64_t>(p->signals[R]->real_value + 1.0), 0);
        };
        KernelOptions options;
        options.stop_delta = 10;
        Kernel &k = make(options);
        simhost::set_stimulus_source(k, test::events({{0, c.delta, A, SL_1, 7}}), "test");
        try {
            simhost::run_to_end(k);
            EXPECT_STREQ(c.error, "");
            EXPECT_EQ(k.code(X), SL_1);
        } catch (const simhost::ModelFault &e) {
            EXPECT_TRUE(c.model_fault);
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        } catch (const simhost::StimulusError &e) {
            EXPECT_FALSE(c.model_fault);
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// A real input port takes the double's bits from the stimulus, an event when they change.
// A body's driver calls are checked against its own drivers only: another process's record,
// a pointer inside one, a record of the process instead, each gives one fault naming the call;
// after a fault the body's further calls, good or bad, change nothing and the first fault
// stands. Process 2 runs each case at initialization, after process 1.
TEST_F(KernelTest, ABodysDriverCallsAcceptOnlyItsOwnDrivers)
{
    struct Case {
        const char *name;
        std::function<void(process_record *p1, process_record *p2)> call;
        const char *error;
    };
    const Case cases[] = {
        {"another process's driver, activated",
         [](process_record *p1, process_record *) {
             p1->drivers[1]->pending = new_transaction(1, SL_1);
             sqs_activate_driver(p1->drivers[1]);
         },
         "model fault at 0 fs in process 2 'p2': sqs_activate_driver(driver 1 of process 1 (y)): "
         "not a driver of process 2 'p2'"},
        {"another process's driver, assigned at zero delay",
         [](process_record *p1, process_record *) { assign0d_one_tr(p1->drivers[0], SL_0); },
         "model fault at 0 fs in process 2 'p2': assign0d_one_tr(driver 0 of process 1 (x), 2): "
         "not a driver of process 2 'p2'"},
        {"a pointer into its own driver",
         [](process_record *, process_record *p2) {
             inertial_assign_driver_n0_one_tr(
                 reinterpret_cast<driver_record *>(reinterpret_cast<char *>(p2->drivers[0]) + 1), SL_0, 1);
         },
         "model fault at 0 fs in process 2 'p2': inertial_assign_driver_n0_one_tr(0x"},
        {"its process record as a driver",
         [](process_record *, process_record *p2) {
             assign0d_one_tr(reinterpret_cast<driver_record *>(p2), SL_0);
         },
         "model fault at 0 fs in process 2 'p2': assign0d_one_tr(0x"},
        {"a bad value, then good and bad calls",
         [](process_record *p1, process_record *p2) {
             p2->drivers[0]->pending = new_transaction(1, 42);  // a real takes any bits: fine
             sqs_activate_driver(p2->drivers[0]);
             assign0d_one_tr(p1->drivers[0], 99);  // the first fault
             inertial_assign_driver_n0_one_tr(p2->drivers[0], 7, 1);
             new_transaction(-1, 0);
             assign0d_one_tr(p1->drivers[1], 1);
             sqs_desactivate_process(p1);
         },
         "model fault at 0 fs in process 2 'p2': assign0d_one_tr(driver 0 of process 1 (x), 99): "
         "not a driver of process 2 'p2'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scripted() = {};
        shape({{1, {{X, Y}, {A}}}, {2, {{Q}, {B}}}});
        process_record *p1 = nullptr;
        scripted().body[0] = [&](process_record *p) {
            p1 = p;
            sqs_desactivate_process(p);
        };
        scripted().body[1] = [&](process_record *p) {
            sqs_desactivate_process(p);
            c.call(p1, p);
        };
        Kernel &k = make();
        try {
            simhost::initialize(k);
            ADD_FAILURE() << "no fault reported";
        } catch (const simhost::ModelFault &e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
        kernel_.reset();
    }
}

TEST(Kernel, ARealInputPortTakesTheBitsOfItsValue)
{
    const simhost::Manifest m = test::manifest(R"({"format": "simhost-model", "version": 1, "model": "m",
      "signals": [{"name": "a", "type": "std_ulogic", "mode": "in"}, {"name": "level", "type": "real", "mode": "in"}],
      "processes": []})");
    Kernel k(test::scripted_descriptor(), m);
    const uint64_t half = std::bit_cast<uint64_t>(-0.5);
    simhost::set_stimulus_source(k, test::events({{0, 0, 0, SL_1, 1}, {5, 0, 1, half, 2}, {7, 0, 1, half, 3}}), "s.stim");
    simhost::run_to_end(k);
    EXPECT_EQ(std::bit_cast<uint64_t>(k.real(1)), half);
    EXPECT_EQ(k.stats().events, 2u);  // the second -0.5 is a transaction only
    EXPECT_EQ(k.stats().transactions, 3u);
}

// ---- The pin-delay model, loaded from the built library. ----

class Recorder : public simhost::StepObserver {
public:
    explicit Recorder(Kernel *&k, int32_t watched) : k_(k), watched_(watched) {}
    void step_finished(int64_t step, std::span<const int32_t> changed) override
    {
        steps.push_back(step);
        for (int32_t s : changed)
            if (s == watched_)
                changes.push_back({step, static_cast<uint64_t>(k_->code(s))});
    }
    std::vector<int64_t> steps;
    std::vector<WaveformElement> changes;

private:
    Kernel *&k_;
    int32_t watched_;
};

TEST(PinDelayModel, TakesBothBranchesAndRejectsAShortPulse)
{
    simhost::ModelLibrary lib(PIN_DELAY_LIBRARY);
    simhost::KernelOptions options;
    options.resolution_fs = 1000000;  // ns
    Kernel k(lib.descriptor(), lib.manifest(), options);
    Kernel *kp = &k;
    Recorder rec(kp, PD_SIG_OUTPUT);
    k.set_observer(&rec);
    k.elaborate();
    k.process(1)->closing_word = 7;
    const int32_t in0 = 0, in1 = 1, in2 = 2;
    simhost::set_stimulus_source(k, test::events({
        {10, 0, in0, SL_1}, {10, 0, in1, SL_1}, {10, 0, in2, SL_0},
        {100, 0, in1, SL_0}, {100, 2, in0, SL_0},                      // 23 ns: output '0' at 123
        {200, 0, in2, SL_1}, {200, 2, in0, SL_1},                      // 25 ns: output '1' at 225
        {300, 0, in2, SL_0}, {400, 0, in2, SL_1}, {400, 2, in0, SL_0}, // '0' due at 425 ...
        {405, 0, in2, SL_0}, {410, 0, in2, SL_1}, {410, 2, in0, SL_1}, // ... rejected by '1' at 435
        {500, 0, in2, SL_0}, {600, 0, in2, SL_1}, {600, 0, in0, SL_0}, // same delta: no edge seen
    }));
    simhost::run_to_end(k);
    EXPECT_EQ(rec.changes, (std::vector<WaveformElement>{{0, SL_U}, {123, SL_0}, {225, SL_1}}));
    EXPECT_EQ(rec.steps.front(), 0);
    EXPECT_SAME_DOUBLE(k.real(PD_SIG_FALL_TIME_0 + 1), static_cast<double>(int64_t{100} * 1000000) * 1e-15);
    EXPECT_SAME_DOUBLE(k.real(PD_SIG_RISE_TIME_0 + 2), static_cast<double>(int64_t{600} * 1000000) * 1e-15);
    EXPECT_SAME_DOUBLE(k.real(PD_SIG_EVENT_TIME_0 + 3), -1.7976931348623157e308);
    EXPECT_EQ(k.stats().now_step, 600);
    EXPECT_EQ(k.process(1)->closing_word, 0);
}

}  // namespace
