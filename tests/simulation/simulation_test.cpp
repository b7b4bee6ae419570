// A run as the simhost command, the benchmark and the fuzzers drive it: the stimulus from a
// file, text, a source or pushed events, writers and observers, run_until and a stop request,
// on the built pin-delay model.
#include "simulation/simulation.h"
#include "simulation/simulation_testing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "stimulus/stimulus_reader.h"
#include "tests/support/file_contents.h"
#include "wave/vcd_writer.h"

using fake::contents;

namespace {

using simhost::Simulation;
using simhost::SimulationOptions;
using simhost::StimulusEvent;

const simhost::ModelLibrary &pin_delay()
{
    static const simhost::ModelLibrary lib(PIN_DELAY_LIBRARY);
    return lib;
}

// One cycle if it falls at or before `last`.
bool one_cycle(Simulation &sim, int64_t last)
{
    return sim.cycles({.last_step = last, .most = 1, .until = {}}).cycles == 1;
}

SimulationOptions in_ns()
{
    SimulationOptions o;
    o.resolution_fs = 1000000;
    return o;
}

// Both branches, a rejected pulse, events in later delta cycles.
const char *const branches = R"(10 ns input_0 1
10 ns input_1 1
10 ns input_2 0
100 ns input_1 0
100 ns +2 input_0 0
200 ns input_2 1
200 ns +2 input_0 1
400 ns input_2 1
400 ns +2 input_0 0
405 ns input_2 0
410 ns input_2 1
410 ns +2 input_0 1
)";

std::vector<StimulusEvent> branch_events()
{
    simhost::StimulusReader reader(simhost::StimulusText{"branches", branches},
                                   simhost::stimulus_signals(pin_delay().manifest()), 1000000);
    std::vector<StimulusEvent> out;
    while (auto e = reader.next())
        out.push_back(*e);
    return out;
}

// A VCD with the lines of each time step sorted: events of one delta cycle may come in any
// order.
std::string canonical(const std::string &vcd)
{
    std::string out;
    std::vector<std::string> block;
    const auto flush = [&] {
        std::sort(block.begin(), block.end());
        for (const std::string &l : block)
            out += l + "\n";
        block.clear();
    };
    for (size_t start = 0, end; start < vcd.size(); start = end + 1) {
        end = vcd.find('\n', start);
        const std::string line = vcd.substr(start, end - start);
        if (line[0] == '#' || line[0] == '$') {
            flush();
            out += line + "\n";
        } else {
            block.push_back(line);
        }
    }
    flush();
    return out;
}

// The VCD of the branches stimulus given to a simulation by `feed`; `behind`: its writers kept
// behind the cycles (keep_writers_behind).
std::string vcd_of(const std::function<void(Simulation &)> &feed, bool behind = false)
{
    std::FILE *f = std::tmpfile();
    std::string out;
    {
        simhost::VcdWriter vcd(f, "pin_delay", 1000000, simhost::wave_signals(pin_delay().manifest()));
        Simulation sim(pin_delay(), in_ns());
        if (behind)
            sim.keep_writers_behind();
        sim.add_writer(vcd);
        feed(sim);
        out = contents(f);
    }
    std::fclose(f);
    return out;
}

TEST(Simulation, EveryStimulusRouteGivesTheSameWaveform)
{
    const std::string reference = vcd_of([](Simulation &sim) {
        sim.set_stimulus_text("branches", branches);
        sim.run();
    });
    ASSERT_NE(reference.find("#123\n"), std::string::npos) << reference;  // output '0' at 123 ns

    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "simulation_branches.stim";
    std::ofstream(path) << branches;
    const struct {
        const char *name;
        std::function<void(Simulation &)> feed;
    } routes[] = {
        {"file", [&](Simulation &sim) { sim.set_stimulus_file(path.string()); sim.run(); }},
        {"source",
         [](Simulation &sim) {
             size_t next = 0;
             const std::vector<StimulusEvent> events = branch_events();
             simhost::set_stimulus_source(sim, [events, next]() mutable -> std::optional<StimulusEvent> {
                 return next < events.size() ? std::optional(events[next++]) : std::nullopt;
             }, "branches");
             sim.run();
         }},
        {"pushed before the run",
         [](Simulation &sim) {
             for (const StimulusEvent &e : branch_events())
                 sim.push_event(e.signal, e.value, e.step, e.delta);
             sim.run();
         }},
        {"pushed in reverse",
         [](Simulation &sim) {
             const std::vector<StimulusEvent> events = branch_events();
             for (auto e = events.rbegin(); e != events.rend(); ++e)
                 sim.push_event(e->signal, e->value, e->step, e->delta);
             sim.run();
         }},
        {"pushed while running",
         [](Simulation &sim) {
             for (const StimulusEvent &e : branch_events()) {
                 sim.run_until(e.step - 1);
                 sim.push_event(e.signal, e.value, e.step, e.delta);
             }
             sim.run();
         }},
        {"half from the text, half pushed while running",
         [](Simulation &sim) {
             std::string half;
             std::vector<StimulusEvent> rest;
             const std::vector<StimulusEvent> events = branch_events();
             std::string text = branches;
             for (size_t i = 0, start = 0; i < events.size(); ++i) {
                 const size_t end = text.find('\n', start) + 1;
                 if (i % 2 == 0)
                     half += text.substr(start, end - start);
                 else
                     rest.push_back(events[i]);
                 start = end;
             }
             sim.set_stimulus_text("half", half);
             for (const StimulusEvent &e : rest) {
                 sim.run_until(e.step - 1);
                 sim.push_event(e.signal, e.value, e.step, e.delta);
             }
             sim.run();
         }},
        {"two texts, the second after the first is used up",
         [](Simulation &sim) {
             const std::string text = branches;
             const size_t split = text.find("200 ns");
             sim.set_stimulus_text("first", text.substr(0, split));
             while (one_cycle(sim, std::numeric_limits<int64_t>::max())) {
             }
             sim.set_stimulus_text("second", text.substr(split));
             sim.run();
         }},
        {"cycle by cycle up to each time",
         [](Simulation &sim) {
             sim.set_stimulus_text("branches", branches);
             for (int64_t t = 0; t <= 500; t += 50) {
                 while (one_cycle(sim, t))
                     EXPECT_LE(sim.cycle_step(), t);
                 EXPECT_FALSE(one_cycle(sim, t));
             }
             sim.run();
         }},
    };
    for (const bool behind : {false, true})
        for (const auto &r : routes)
            EXPECT_EQ(canonical(vcd_of(r.feed, behind)), canonical(reference)) << r.name << (behind ? ", writers behind" : "");
}

// Each finished step as "step: signal=value ..." for the signals that changed.
class StepLog : public simhost::StepObserver {
public:
    explicit StepLog(const Simulation &sim, std::vector<int32_t> watched) : sim_(sim), watched_(std::move(watched)) {}
    void step_finished(int64_t step, std::span<const int32_t> changed) override
    {
        steps.push_back(step);
        std::string line;
        for (int32_t s : changed)
            for (int32_t w : watched_)
                if (s == w)
                    line += " " + sim_.manifest().signals[s].name + "=" + "UX01ZWLH-"[sim_.code(s)];
        if (!line.empty())
            log += std::to_string(step) + ":" + line + "\n";
        if (stop_at && step == *stop_at)
            const_cast<Simulation &>(sim_).request_stop();
    }
    std::vector<int64_t> steps;
    std::string log;
    std::optional<int64_t> stop_at;

private:
    const Simulation &sim_;
    std::vector<int32_t> watched_;
};

TEST(Simulation, PushedEventsFallInTheNextDeltaOfTheCurrentTime)
{
    Simulation sim(pin_delay(), in_ns());
    StepLog log(sim, {0, 1});
    sim.add_observer(log);
    sim.push_event(1, 3, 10, 0);     // input_1 '1' at 10 ns
    sim.run_until(10);
    EXPECT_EQ(sim.cycle_step(), 10);
    sim.push_event(0, 3);            // the next delta cycle at 10 ns
    EXPECT_FALSE(sim.run_until(50));
    EXPECT_EQ(sim.last_finished_step(), 10);
    EXPECT_EQ(sim.now_step(), 50);
    sim.push_event(0, 2);            // at 50 ns, which run_until reached
    sim.run();
    EXPECT_EQ(log.log, "0: input_0=U input_1=U\n10: input_1=1 input_0=1\n50: input_0=0\n");
    EXPECT_THROW(sim.push_event(0, 3), simhost::StimulusError);  // the run is over
}

// The one run primitive: cycles up to a time, at most so many, until a condition holds after
// a cycle; each end says why it came.
TEST(Simulation, CyclesEndAtTheirLimitsAndSayWhich)
{
    using simhost::RunEnd;
    {
        Simulation sim(pin_delay(), in_ns());
        sim.set_stimulus_text("branches", branches);
        // The first cycle is at 10 ns (time 0 is the initialization).
        simhost::RunResult r = sim.cycles({.last_step = 5});
        EXPECT_EQ(r.end, RunEnd::limit);
        EXPECT_EQ(r.cycles, 0u);
        r = sim.cycles({.last_step = 1000, .most = 2});
        EXPECT_EQ(r.end, RunEnd::most);
        EXPECT_EQ(r.cycles, 2u);
        EXPECT_EQ(sim.cycle_step(), 10);
        // Until the output (signal 14) has an event: its change at 123 ns.
        struct Context {
            const Simulation *sim;
        } context{&sim};
        const simhost::CycleCondition output_changed{
            [](const void *c) { return static_cast<const Context *>(c)->sim->has_event(14); }, &context};
        r = sim.cycles({.last_step = 1000, .until = output_changed});
        EXPECT_EQ(r.end, RunEnd::condition);
        EXPECT_GE(r.cycles, 1u);
        EXPECT_TRUE(sim.has_event(14));
        EXPECT_EQ(sim.cycle_step(), 123);
        // The rest: nothing is left to do before 1000 ns.
        r = sim.cycles({.last_step = 1000});
        EXPECT_EQ(r.end, RunEnd::done);
        EXPECT_GT(r.cycles, 0u);
        EXPECT_EQ(sim.cycles({}).cycles, 0u);
    }
    // A stop request ends the run before a new time step.
    Simulation sim(pin_delay(), in_ns());
    sim.set_stimulus_text("branches", branches);
    EXPECT_EQ(sim.cycles({.last_step = 50}).end, RunEnd::limit);
    sim.request_stop();
    EXPECT_EQ(sim.cycles({}).end, RunEnd::stopped);
    EXPECT_EQ(sim.cycle_step(), 10);
}

TEST(Simulation, RunBeforeStopsAtTheStartOfATimeWithNoneOfItsCyclesRun)
{
    Simulation sim(pin_delay(), in_ns());
    StepLog log(sim, {0, 1});
    sim.add_observer(log);
    sim.push_event(1, 3, 10, 0);     // input_1 '1' at 10 ns, delta 0
    sim.push_event(0, 3, 10, 1);     // input_0 '1' at 10 ns, delta 1
    EXPECT_TRUE(sim.run_before(10));
    EXPECT_EQ(sim.now_step(), 10);
    EXPECT_LT(sim.cycle_step(), 10);  // nothing of 10 ns has run
    EXPECT_EQ(sim.next_step(), 10);
    sim.push_event(2, 3);            // input_2: in delta 0 of 10 ns, beside input_1
    EXPECT_THROW(sim.push_event(2, 2, 10, 0), simhost::StimulusError);  // input_2 has its event there
    sim.run_until(10);
    EXPECT_EQ(sim.cycle_step(), 10);
    EXPECT_FALSE(sim.run_before(30));  // nothing is left
    EXPECT_EQ(sim.now_step(), 30);
    sim.push_event(0, 2);            // delta 0 of 30 ns
    sim.run();
    EXPECT_EQ(log.log, "0: input_0=U input_1=U\n10: input_1=1 input_0=1\n30: input_0=0\n");
}

TEST(Simulation, PushEventRejectsWhatTheKernelCannotApply)
{
    const struct {
        const char *name;
        int32_t signal;
        uint64_t value;
        int64_t step;
        const char *message;
    } cases[] = {
        {"an output", 14, 3, 200, "signal output is not an input port"},
        {"a real signal", 15, 3, 200, "is not an input port"},
        {"out of range", 57, 3, 200, "signal number out of range 0..56"},
        {"not a std_ulogic code", 0, 9, 200, "not a std_ulogic code (0..8)"},
        {"before run_until reached", 0, 3, 99, "is not after the last cycle"},
        {"a duplicate", 2, 2, 150, "already has an event at that time and delta"},
    };
    for (const auto &c : cases) {
        Simulation sim(pin_delay(), in_ns());
        sim.push_event(2, 3, 150, 0);
        sim.run_until(100);
        try {
            sim.push_event(c.signal, c.value, c.step, 0);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const simhost::StimulusError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(Simulation, AStopRequestEndsTheRunAfterTheCurrentTimeStep)
{
    std::vector<int64_t> all;
    {
        Simulation sim(pin_delay(), in_ns());
        StepLog log(sim, {});
        sim.add_observer(log);
        sim.set_stimulus_text("branches", branches);
        sim.run();
        EXPECT_FALSE(sim.stopped());
        all = log.steps;
    }
    ASSERT_GE(all.size(), 6u);
    for (size_t i : {size_t{0}, size_t{2}, all.size() - 2}) {
        Simulation sim(pin_delay(), in_ns());
        StepLog log(sim, {});
        log.stop_at = all[i];
        sim.add_observer(log);
        sim.set_stimulus_text("branches", branches);
        sim.run();
        EXPECT_TRUE(sim.stopped()) << i;
        // The step under way when the request came is finished and written; nothing after it.
        EXPECT_EQ(log.steps, std::vector<int64_t>(all.begin(), all.begin() + static_cast<ptrdiff_t>(i) + 2)) << i;
        EXPECT_EQ(sim.last_finished_step(), all[i + 1]);
    }
}

// A stop request while the stimulus is awaited from a pipe ends the wait: run and run_until
// return, and the step under way (whose events may not all have come) is left out.
TEST(Simulation, AStopRequestEndsAWaitForAPipe)
{
    const std::filesystem::path fifo =
        std::filesystem::path(::testing::TempDir()) / ("simhost_stop_" + std::to_string(getpid()) + ".fifo");
    for (const bool until : {false, true}) {
        std::filesystem::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int fd = -1;
        std::thread writer([&] {  // writes two events, then holds the FIFO open
            fd = open(fifo.c_str(), O_WRONLY);
            const char text[] = "10 ns input_0 1\n20 ns input_0 0\n";
            ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
        });
        Simulation sim(pin_delay(), in_ns());
        StepLog log(sim, {});
        log.stop_at = 10;  // requested once 10 ns is finished: 20 ns then waits on the pipe
        sim.add_observer(log);
        sim.set_stimulus_file(fifo.string());
        writer.join();
        if (until)
            EXPECT_FALSE(sim.run_until(1000));
        else
            sim.run();
        close(fd);
        EXPECT_TRUE(sim.stopped()) << until;
        EXPECT_EQ(log.steps, (std::vector<int64_t>{0, 10})) << until;  // 20 ns waits for more events
    }
    std::filesystem::remove(fifo);
}

// A stop request ends the run after the time step that follows it. When that step changed no
// signal (input_0 assigned the value it has), the VCD still reads as the full run's up to there:
// no closing stamp at that step, where the full run has none.
TEST(Simulation, AStoppedRunsWaveformIsAPrefixOfTheFullRuns)
{
    const char *const quiet_step = "10 ns input_0 1\n20 ns input_0 1\n30 ns input_0 0\n";
    const auto run = [&](std::optional<int64_t> stop_at) {
        return vcd_of([&](Simulation &sim) {
            StepLog log(sim, {});
            log.stop_at = stop_at;
            sim.add_observer(log);
            sim.set_stimulus_text("quiet", quiet_step);
            sim.run();
            EXPECT_EQ(sim.stopped(), stop_at.has_value());
        });
    };
    const std::string full = run(std::nullopt), cut = run(10);
    ASSERT_LT(cut.size(), full.size());
    EXPECT_EQ(full.compare(0, cut.size(), cut), 0) << cut;
    EXPECT_EQ(full[cut.size()], '#') << cut;
    EXPECT_EQ(cut.find("#20\n"), std::string::npos) << cut;
}

TEST(Simulation, FinishEndsTheRunWhereItIs)
{
    Simulation sim(pin_delay(), in_ns());
    StepLog log(sim, {14});
    sim.add_observer(log);
    sim.set_stimulus_text("branches", branches);
    sim.run_until(110);  // the output's change at 123 ns is pending
    sim.finish();
    EXPECT_EQ(log.steps.back(), 100);  // the last time with a cycle
    EXPECT_EQ(log.log, "0: output=U\n");
    EXPECT_FALSE(one_cycle(sim, 1000));
    EXPECT_FALSE(sim.run_until(1000));
    EXPECT_EQ(sim.cycle_step(), 100);
    try {
        sim.push_event(0, 3);
        ADD_FAILURE() << "accepted after the end";
    } catch (const simhost::StimulusError &e) {
        EXPECT_STREQ(e.what(), "input_0 at 110 ns: the run has ended");
    }
}

TEST(Simulation, AStimulusAfterARunStartsNoEarlierThanTheCurrentTime)
{
    {
        Simulation sim(pin_delay(), in_ns());
        sim.set_stimulus_text("first", "10 ns input_0 1\n");
        sim.run_until(5);
        // Still in use: a second one cannot replace it.
        EXPECT_THROW(sim.set_stimulus_text("second", "20 ns input_0 0\n"), std::logic_error);
        sim.run_until(50);
        sim.set_stimulus_text("late", "# one line\n40 ns input_0 0\n");
        try {
            sim.run_until(100);
            ADD_FAILURE() << "an event before the current time was applied";
        } catch (const simhost::StimulusError &e) {
            EXPECT_STREQ(e.what(), "late:2: time goes backwards: 40 ns comes before the current time 50 ns");
        }
    }
    Simulation sim(pin_delay(), in_ns());
    sim.push_event(0, 3, 10, 0);
    sim.run_until(10);  // delta cycles 0 and 1 at 10 ns have run; 10 ns is still open
    sim.set_stimulus_text("same time", "10 ns +2 input_1 1\n");
    sim.run();
    EXPECT_EQ(sim.code(1), 3);
}

// A writer whose flush fails.
class FailingWriter : public simhost::WaveWriter {
public:
    void begin_step(int64_t) override {}
    void value_std_ulogic(size_t, int32_t) override {}
    void value_real(size_t, double) override {}
    void end_step() override {}
    void flush() override { throw simhost::WaveError("disk full"); }
    void finish(int64_t end) override { finished_at = end; }
    std::optional<int64_t> finished_at;
};

TEST(Simulation, AFailedWriteStopsTheRunButTheOtherWritersAreFlushed)
{
    std::FILE *f = std::tmpfile();
    {
        FailingWriter failing;
        simhost::VcdWriter vcd(f, "pin_delay", 1000000, simhost::wave_signals(pin_delay().manifest()));
        SimulationOptions o = in_ns();
        o.stop_step = 300;
        Simulation sim(pin_delay(), o);
        sim.add_writer(failing);
        sim.add_writer(vcd);
        sim.set_stimulus_text("branches", branches);
        EXPECT_THROW(sim.run(), simhost::WaveError);
        EXPECT_EQ(failing.finished_at, 300);  // told the stop time
        const std::string written = contents(f);
        EXPECT_NE(written.find("#225\n"), std::string::npos) << written;
        EXPECT_EQ(written.find("#400"), std::string::npos) << written;
    }
    std::fclose(f);
}

// Writers are told on a thread of their own during a run: a writer's fault there still stops
// the run with its own exception, and a writer added by an observer during the run gets the
// steps from then on while the first gets every one.
class ThrowingWriter : public FailingWriter {
public:
    void end_step() override
    {
        if (++steps == 3)
            throw simhost::WaveError("closed pipe");
    }
    void flush() override {}
    int steps = 0;
};

class AddsAWriter : public simhost::StepObserver {
public:
    AddsAWriter(Simulation &sim, simhost::WaveWriter &w) : sim_(sim), w_(w) {}
    void step_finished(int64_t, std::span<const int32_t>) override
    {
        if (++steps_ == 3)
            sim_.add_writer(w_);
    }

private:
    Simulation &sim_;
    simhost::WaveWriter &w_;
    int steps_ = 0;
};

TEST(Simulation, WritersOnTheirThreadFailAndJoinAsTheyWouldInline)
{
    {
        ThrowingWriter throwing;
        Simulation sim(pin_delay(), in_ns());
        sim.add_writer(throwing);
        sim.set_stimulus_text("branches", branches);
        EXPECT_THROW(sim.run(), simhost::WaveError);
        EXPECT_EQ(throwing.steps, 3);  // told of nothing after its fault
    }
    const std::string whole = vcd_of([](Simulation &sim) {
        sim.set_stimulus_text("branches", branches);
        sim.run();
    });
    std::FILE *f = std::tmpfile(), *g = std::tmpfile();
    {
        const auto signals = simhost::wave_signals(pin_delay().manifest());
        simhost::VcdWriter first(f, "pin_delay", 1000000, signals), late(g, "pin_delay", 1000000, signals);
        Simulation sim(pin_delay(), in_ns());
        sim.add_writer(first);
        AddsAWriter adds(sim, late);
        sim.add_observer(adds);
        sim.set_stimulus_text("branches", branches);
        sim.run();
        EXPECT_EQ(contents(f), whole);
        const std::string later = contents(g);
        EXPECT_NE(later.find("#410\n"), std::string::npos) << later;  // the last step
        EXPECT_EQ(later.find("#10\n"), std::string::npos) << later;   // before it was added
    }
    std::fclose(f);
    std::fclose(g);
}

// Writers kept behind the cycles (keep_writers_behind) are told of every finished step once
// flushed, as inline ones, also halfway through a run of many short calls; a writer's fault on
// their thread comes out of a later call or of finish(), and it is told of nothing after it.
TEST(Simulation, WritersKeptBehindCatchUpWhenNeededAndTheirFaultsComeOut)
{
    // The VCD flushed after a run cycle by cycle to 250 ns, and at the end.
    const auto halfway_and_whole = [](bool behind) {
        std::FILE *f = std::tmpfile();
        std::pair<std::string, std::string> out;
        {
            simhost::VcdWriter vcd(f, "pin_delay", 1000000, simhost::wave_signals(pin_delay().manifest()));
            Simulation sim(pin_delay(), in_ns());
            if (behind)
                sim.keep_writers_behind();
            sim.add_writer(vcd);
            sim.set_stimulus_text("branches", branches);
            while (one_cycle(sim, 250)) {
            }
            sim.run_until(250);
            sim.flush();
            out.first = contents(f);
            sim.drain_writers();  // nothing left to catch up
            sim.run();
            out.second = contents(f);
        }
        std::fclose(f);
        return out;
    };
    const auto [inline_halfway, inline_whole] = halfway_and_whole(false);
    EXPECT_NE(inline_halfway.find("#225\n"), std::string::npos) << inline_halfway;
    EXPECT_EQ(halfway_and_whole(true), std::pair(inline_halfway, inline_whole));

    ThrowingWriter throwing;
    Simulation sim(pin_delay(), in_ns());
    sim.keep_writers_behind();
    sim.add_writer(throwing);
    sim.set_stimulus_text("branches", branches);
    const auto cycle_by_cycle_to_the_end = [&] {
        while (one_cycle(sim, std::numeric_limits<int64_t>::max())) {
        }
        sim.finish();
    };
    EXPECT_THROW(cycle_by_cycle_to_the_end(), simhost::WaveError);
    EXPECT_EQ(throwing.steps, 3);  // told of nothing after its fault
    EXPECT_FALSE(throwing.finished_at);
    EXPECT_THROW(sim.flush(), simhost::WaveError);  // and it stays failed
}

// A stimulus of several of the prefetch's batches, the kernel taking them whole: an event
// pushed in the middle of one hands the rest of that batch back, and the waveform is that of
// the same event written into the text.
TEST(Simulation, AnEventPushedWhileTheKernelHoldsABatchKeepsTheRestInOrder)
{
    std::string text, with_pushed;
    for (int i = 0; i < 10000; ++i) {
        const std::string line = std::to_string(10 * i + 10) + " ns input_" + std::to_string(3 + i % 11) + " " +
                                 "01"[i / 11 % 2] + "\n";
        text += line;
        with_pushed += line;
        if (i == 5000)
            with_pushed += "50015 ns input_0 1\n";
    }
    const auto run_text = [](const std::string &t) {
        return vcd_of([&](Simulation &sim) {
            sim.set_stimulus_text("long", t);
            sim.run();
        });
    };
    const std::string reference = run_text(with_pushed);
    const std::string pushed = vcd_of([&](Simulation &sim) {
        sim.set_stimulus_text("long", text);
        sim.run_until(50012);
        sim.push_event(0, 3, 50015, 0);
        sim.run();
    });
    EXPECT_EQ(canonical(pushed), canonical(reference));
    EXPECT_NE(canonical(reference), canonical(run_text(text)));
}

}  // namespace
