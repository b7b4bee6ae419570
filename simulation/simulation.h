// One run of a model: the kernel elaborated from a model library, a stimulus (a file read on a
// thread of its own, text in memory, a source of events, or events pushed one at a time), and
// the waveform writers and observers told of every finished time step. The simhost command,
// the benchmarks and the fuzzers all run a model through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/model_library.h"
#include "stimulus/stimulus_reader.h"
#include "wave/wave_writer.h"

namespace simhost {

// A run's options are its kernel's.
using SimulationOptions = KernelOptions;

// The signals a stimulus may name: every signal of the manifest, its input ports marked.
std::vector<StimulusSignal> stimulus_signals(const Manifest &manifest);

class Simulation {
public:
    // Elaborates the model (ModelFault); `lib` must outlive the simulation.
    Simulation(const ModelLibrary &lib, const SimulationOptions &options);
    ~Simulation();
    Simulation(const Simulation &) = delete;
    Simulation &operator=(const Simulation &) = delete;

    const Manifest &manifest() const;
    const SimulationOptions &options() const;

    // The stimulus; one of these at a time: another may follow once it is used up (after a
    // run), its times then not before the current time (StimulusError at its first event). A
    // file path ("-" reads standard input, named "<stdin>" in messages; StimulusError if it
    // cannot be opened) or text in memory (`name` stands for the file in messages) is parsed
    // on a thread of its own, ahead of the cycles.
    void set_stimulus_file(const std::string &path);
    void set_stimulus_text(std::string name, std::string text);
    // The stimulus's name in messages ("stimulus" when none was set).
    const std::string &stimulus_name() const;
    // The share of a stimulus file or text read so far, 0 to 1 (for progress); nullopt for a
    // pipe or a source of events.
    std::optional<double> stimulus_share_read() const;

    // An event on an input port, also during a run: applied in the next delta cycle of the
    // current time (at the time run_until reached, if it lies later), or at (step, delta),
    // which must lie after the last cycle and not in a finished time step. Queued with the
    // stimulus in (step, delta) order, after the stimulus's events at the same (step, delta).
    // StimulusError if the signal is not an input port, the
    // value is not a std_ulogic code, the time is taken, or the signal has an event there.
    void push_event(int32_t signal, uint64_t value_code_or_bits);
    void push_event(int32_t signal, uint64_t value_code_or_bits, int64_t step, uint32_t delta);

    // Not owned; told of every finished time step, writers first, in the order added. Within
    // run() and run_until() the writers are told on a thread of their own, behind the cycles;
    // when either returns or throws they have been told of every finished step.
    void add_writer(WaveWriter &writer);
    void add_observer(StepObserver &observer);

    // Runs until the stimulus is used up and nothing is pending (or the stop time, or a
    // stop request), runs the close phase, then tells the writers the end and flushes them.
    // Throws StimulusError, ModelFault or WaveError; after a fault flush() still writes out
    // what the writers hold.
    void run();
    // Ends the run where it is, leaving what is pending: the close phase, then the writers
    // told the end (not after a stop request) and flushed. Nothing runs after it.
    void finish();
    // The cycles of Kernel::run within `limits` (no cycle after their last step, their most
    // cycles, ending after a cycle that meets their condition), under one guard against faults
    // in model code; the writers and observers are told of the finished steps on this thread
    // (the writers on theirs after keep_writers_behind()).
    RunResult cycles(const RunLimits &limits);
    // From now on the writers are told on their thread in cycles() too, as in run(), and
    // neither cycles() nor run_until() waits for them on returning: they catch up in flush(),
    // finish(), add_writer() and drain_writers(). For a caller that runs the cycles in many
    // short calls (the Python module), which would otherwise wait for the writers after each.
    void keep_writers_behind();
    // Waits until the writers have been told of every finished step; throws what one threw
    // (WaveError). Not during a run on another thread.
    void drain_writers();
    // Runs the cycles up to and including time `step`; the steps before it are then finished
    // and written. False when nothing is left to do (or the stop time or a stop request was
    // reached).
    bool run_until(int64_t step);
    // Runs the cycles before time `step`; the time is then `step` with none of its cycles run,
    // so an event pushed without a time falls in its delta cycle 0. False as run_until.
    bool run_before(int64_t step);
    // Flushes every writer (each is tried), then throws the first WaveError.
    void flush();

    // Async-signal-safe: the run stops before its next time step (stopped() is then true).
    void request_stop();
    bool stopped() const;

    // The latest time step the writers and observers were told of.
    std::optional<int64_t> last_finished_step() const;
    // The latest time step with a change: the current one if it has one so far, else the last
    // finished step with one ("last activity at" of simhost run's summary, which it equals
    // once the run is finished).
    std::optional<int64_t> last_activity_step() const;
    // The current time: the kernel's, or the step run_until reached.
    int64_t now_step() const;
    // The delta cycle last run at now_step(), -1 when none of its cycles has run.
    int64_t delta() const;
    // The time of the last cycle (at most now_step()), and whether its time step is finished.
    int64_t cycle_step() const;
    bool step_ended() const;
    // The time of the next cycle, nullopt when nothing is left to do (stop time aside).
    std::optional<int64_t> next_step();
    const KernelStats &stats() const;

    // Signal state, by signal number, as the last cycle left it.
    int32_t code(int32_t signal) const;  // std_ulogic
    double real(int32_t signal) const;
    uint64_t value_bits(int32_t signal) const;  // code or bit pattern
    bool has_event(int32_t signal) const;       // in the last cycle

    // Tells the writers and observers of the current time step as it stands, with no look at
    // what comes next: for a run that stops on a fault after its caller was shown the step.
    void report_open_step();

    struct Impl;

private:
    friend struct SimulationAccess;  // simulation/simulation_testing.h
    std::unique_ptr<Impl> impl_;
};

}  // namespace simhost
