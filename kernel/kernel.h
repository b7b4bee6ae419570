// The simulation kernel: elaborates a compiled model, runs the IEEE 1076 simulation cycle and
// serves the host functions of host/host_interface.h to the model's code.
//
// The host interface is a set of C functions and variables with no context argument, so one
// Kernel is active at a time in a program: constructing a second while one lives throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/tables.h"
#include "common/manifest.h"
#include "common/stimulus_event.h"
#include "host/descriptor.h"
#include "host/records.h"

namespace simhost {

// The model broke the host protocol (an index, signal or slot out of range, a body never
// set, more drivers than declared, ...) or looped in zero delay. what() is one line naming
// the call, its arguments and the simulation time.
class ModelFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct KernelOptions {
    int64_t resolution_fs = default_resolution_fs;  // femtoseconds per host step (velk_mintr)
    std::optional<int64_t> stop_step;   // last time simulated, in steps (inclusive)
    uint32_t stop_delta = default_stop_delta;  // most delta cycles at one time
};

struct KernelStats {
    int64_t now_step = 0;       // time of the last cycle (or the stop time)
    uint64_t time_steps = 0;    // distinct times simulated
    uint64_t cycles = 0;        // simulation cycles, delta cycles included
    uint64_t events = 0;        // signal value changes
    uint64_t transactions = 0;  // driver transactions and stimulus events applied
    uint64_t process_runs = 0;
    uint64_t ac_messages = 0;   // ac_gcc_error_message calls
};

// Told of every finished time step: the signals that had an event during it (every signal
// for time 0, the first step).
class StepObserver {
public:
    virtual ~StepObserver() = default;
    virtual void step_finished(int64_t step, std::span<const int32_t> changed) = 0;
};

// Stimulus events in batches, in non-decreasing (step, delta) order: each call gives the next
// events (valid until the next call), none at the end. The kernel's stimulus queue takes them
// one by one without a call each.
using StimulusBatches = std::function<std::span<const StimulusEvent>()>;

// Why Kernel::run returned.
enum class RunEnd : uint8_t {
    limit,      // the next cycle lies after the run's last step
    done,       // nothing is left to do, or the next cycle lies after the stop time
    stopped,    // a stop request (the stop flag), before a new time step
    condition,  // the run's condition held after a cycle
    most,       // the run's most cycles ran
};

// Ends a run after a cycle once met(context) is true (say, when a signal had an event in it).
struct CycleCondition {
    bool (*met)(const void *context) = nullptr;
    const void *context = nullptr;
};

struct RunLimits {
    std::optional<int64_t> last_step;  // no cycle after this time (none: up to the stop time)
    uint64_t most = UINT64_MAX;        // cycles at most
    CycleCondition until;              // tested after each cycle
};

struct RunResult {
    uint64_t cycles = 0;
    RunEnd end = RunEnd::done;
};

class Kernel {
public:
    Kernel(const model_descriptor &model, const Manifest &manifest, const KernelOptions &options = {});
    ~Kernel();
    Kernel(const Kernel &) = delete;
    Kernel &operator=(const Kernel &) = delete;

    // Elaboration: the instance phase, then each process's phase on its record, each
    // checked (ModelFault) before the next.
    void elaborate();
    // The one entry that runs simulation cycles (LRM 14.7.5.3; the initialization of LRM
    // 14.7.5.2 first, once), under one guard against faults in model code: cycle after cycle
    // until `limits` end the run or the model does (the RunEnd returned says which). With a last step, a
    // run that finds nothing left to do leaves a late stimulus event's blame to the next run
    // (the caller may push more events); without one, it settles it.
    RunResult run(const RunLimits &limits = {});
    // Reports the last time step to the observer and runs the close phase.
    void finish();

    // The time of the next cycle, nullopt when nothing is left to do (stop time aside).
    // Initializes first if needed.
    std::optional<int64_t> next_step();
    // Reports the current time step to the observer as finished, unless a cycle is still due
    // at its time: no later stimulus event may then fall at that time.
    void end_step();
    // Whether the current time step is finished (end_step, or the time moved on).
    bool step_ended() const;
    // Whether the current time step is open with something the observer will be told of (a
    // change, or it is the first step).
    bool step_has_changes() const;
    // Reports the current time step to the observer as it stands, with no look at what comes
    // next: for a run that stops on a fault after its caller was shown the step's values.
    void report_open_step();

    // An event pushed into the stimulus queue, applied in (step, delta) order after the events
    // at its (step, delta) that are already queued or still to come from the stimulus; those
    // pushed at one (step, delta) apply in the order pushed. The caller has checked it (as
    // Simulation::push_event does: a std_ulogic input port, a code 0..8, not before the next
    // free delta cycle); false, and nothing queued, when the signal already has an event there
    // (pushed, or the stimulus's next one).
    bool push_event(const StimulusEvent &event);
    // Whether the stimulus set last has given all its events (true when none was set).
    bool stimulus_used_up() const;

    // While *flag is set, run() does not begin a new time step: it returns RunEnd::stopped and
    // stopped() is true. The flag is only read (relaxed), so a signal handler may set it.
    void set_stop_flag(const std::atomic<bool> *flag);
    bool stopped() const;
    // Ends the run inside the current time step, which is not reported (its events may be
    // incomplete); the close phase does not run. stopped() is then true.
    void abandon_step();

    // The stimulus, replacing the one before (its events not yet applied are dropped; pushed
    // events stay). `name` is the stimulus file's name for messages (StimulusError
    // "NAME:LINE: ..."). Its first event is read when the next cycle begins (or next_step()).
    void set_stimulus_batches(StimulusBatches source, std::string name = "stimulus");
    void set_observer(StepObserver *observer);

    const Manifest &manifest() const;
    const KernelOptions &options() const;
    const KernelStats &stats() const;
    int64_t now_step() const;
    int64_t delta() const;  // cycle number at the current time, -1 before the first

    // Signal state, by signal number.
    int32_t code(int32_t signal) const;          // std_ulogic
    double real(int32_t signal) const;
    uint64_t value_bits(int32_t signal) const;   // code or bit pattern
    bool has_event(int32_t signal) const;

    // Elaborated structure, processes numbered from 1 in manifest order.
    int32_t process_count() const;
    process_record *process(int32_t number);
    std::vector<int32_t> driver_signals(int32_t process) const;  // signal of each driver
    std::vector<int32_t> sensitivity(int32_t process) const;     // signals of the filled slots
    size_t instance_block_size() const;                          // allocated at the instance phase

    // Calls model code outside a process body (a subprogram for `simhost eval`) with the host
    // ready to answer it; throws ModelFault if it broke the protocol.
    void call_model(const std::function<void()> &call);

    struct Impl;

private:
    friend struct KernelAccess;  // kernel/kernel_impl.h: the kernel's own code and its tests
    std::unique_ptr<Impl> impl_;
};

}  // namespace simhost
