// simhost.Simulation: one Simulation of libsimhost driven from Python. Names, values and times
// are converted here; the run itself is libsimhost's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <pybind11/pybind11.h>

#include "kernel/model_library.h"
#include "wave/wave_output.h"
#include "simulation/simulation.h"
#include "wave/signal_changes.h"

namespace simhost_python {

namespace py = pybind11;

// A time as Python gives it, in femtoseconds: a string "10 ns" or "1.5 ns" (a decimal, exact
// in femtoseconds), (value, unit) such as (1.5, "ns"), or an integer of femtoseconds (int, numpy
// integer, anything with __index__ but bool). StimulusError "<what>: ..." otherwise.
int64_t time_fs(py::handle time, const std::string &what);

using Trace = simhost::SignalChanges;

// The coroutine scheduler's vocabulary (simhost.triggers), shared with Python as the IntEnums
// of the same names (simhost._core.EdgeKind, ...), made from the tables below.
enum class EdgeKind : int { any = 0, rising = 1, falling = 2 };
// What advance() runs to: the next timer (none: until nothing is left), the end of the current
// time (values settled), or the next delta cycle at the current time.
enum class AdvanceMode : int { next_timer = 0, settled = 1, next_delta = 2 };
// Why advance() returned: an edge fired, the point its mode names was reached, nothing is left.
enum class StopReason : int { edge = 0, reached = 1, nothing_left = 2 };

struct EnumMember {
    const char *name;
    int value;
};
inline constexpr EnumMember edge_kinds[] = {{"ANY", 0}, {"RISING", 1}, {"FALLING", 2}};
inline constexpr EnumMember advance_modes[] = {{"NEXT_TIMER", 0}, {"SETTLED", 1}, {"NEXT_DELTA", 2}};
inline constexpr EnumMember stop_reasons[] = {{"EDGE", 0}, {"REACHED", 1}, {"NOTHING_LEFT", 2}};

class SimulationObject;

// The changes of some signals from the moment record() was called: fed by the time steps the
// simulation finishes, plus the open step's values when read.
class Recording : public simhost::StepObserver {
public:
    // `running_in` is the owner's note of the thread running the simulation, if any.
    Recording(const simhost::Simulation &sim, const std::vector<int32_t> &signals,
              const std::optional<std::thread::id> &running_in);

    void step_finished(int64_t step, std::span<const int32_t> changed) override;
    // A copy of a trace, the open time step included while the simulation is live (not while
    // another thread runs it: UsageError).
    Trace snapshot(int32_t signal) const;
    // What a snapshot of the trace depends on: equal keys, equal snapshots.
    py::tuple key(int32_t signal) const;
    std::vector<std::string> names() const;
    int32_t find(const std::string &name) const;  // -1 if not recorded
    size_t bytes() const;
    void detach()
    {
        sim_ = nullptr;
        running_in_ = nullptr;
    }

private:
    // The arrays grow while the simulation runs: not to be read from another thread then.
    void refuse_while_running() const;

    const simhost::Simulation *sim_;
    const std::optional<std::thread::id> *running_in_;
    int64_t resolution_fs_;
    std::vector<int32_t> slot_;  // by signal number: index into traces_, or -1
    std::vector<int32_t> signals_;
    std::vector<Trace> traces_;
};

// The model built with the module, found relative to the module's file ("" if not there).
std::string default_model();

// A file name given as str or os.PathLike (nullopt for None), encoded as os.fsencode does.
std::optional<std::string> path_arg(py::handle path);
// The same, for a file `what` needs: None is an ArgumentError.
std::string required_path(py::handle path, const char *what);

// A str's text in UTF-8; a lone surrogate, which UTF-8 cannot hold, written as \udXXXX (so
// that it names no signal and a message shows it).
std::string str_text(py::handle s);
// repr() of an argument as a message quotes it: an excerpt.
std::string text_of(py::handle h);
// The names or globs given to `what`: a str, or an iterable of str; ArgumentError or
// StimulusError otherwise.
std::vector<std::string> name_list(py::handle names, const char *what);
// A whole number given to `what` (an int or anything with __index__, not bool) within
// [low, high]; ArgumentError or StimulusError otherwise.
int64_t whole_number(py::handle v, const char *what, int64_t low, int64_t high);

class SimulationObject : private simhost::StepObserver {
public:
    SimulationObject(std::optional<std::string> model, std::optional<std::string> manifest, py::handle resolution,
                     py::handle stop_delta, py::handle stop_time);
    ~SimulationObject();

    void close();
    bool closed() const { return !sim_; }

    std::vector<std::string> signals() const;
    std::string repr() const;
    std::string model_path() const;
    py::tuple now() const;
    py::object get(py::handle name);
    void set(py::handle name, py::handle value, py::handle at);
    void run_for(py::handle duration);
    void run_until(py::handle time);
    void run();
    void run_stimulus(py::handle path, py::handle text, py::handle name);
    py::object run_until_change(py::handle name, py::handle timeout);
    // The scheduler's waits on timers and edges, kept here so that one call runs the cycles
    // up to the next one that fires (see the definitions).
    int64_t now_fs() const;
    void add_timer(int64_t duration_fs, py::handle entry);
    void add_edge(int32_t signal, int kind, py::handle entry);
    py::tuple advance(int mode);
    void clear_waits();
    int64_t on_change(py::handle name, py::handle callback);
    void remove_on_change(py::handle handle);
    std::shared_ptr<Recording> record(py::handle names);
    void write_wave(const std::string &path, py::handle signals);
    py::dict stats() const;
    int32_t signal_count() const { return static_cast<int32_t>(names_.size()); }
    uint32_t stop_delta() const;
    // Set by the coroutine scheduler: while a testbench runs, the blocking runs (run_until, ...)
    // are refused; in its ReadOnly phase, set() is.
    void set_testbench(bool running) { testbench_ = running; }
    void set_read_only(bool read_only) { read_only_ = read_only; }
    // The nine std_ulogic values get() returns (U X 0 1 Z W L H -), the package's str subclass.
    static void set_logic_values(py::handle values);
    // Closes the Simulation open in this process, whoever holds it; false if none is.
    static bool close_live();
    // Lets the writers' thread of the Simulation open in this process catch up (before a fork),
    // unless a run on another thread is feeding it.
    static void drain_live_writers();

    // Errors of Python-facing arguments.
    int32_t signal(py::handle name, const char *what);
    int64_t steps(py::handle time, const char *what) const;
    // Femtoseconds as steps of the resolution (StimulusError if not a multiple of it).
    int64_t steps_of_fs(int64_t fs, const char *what) const;

private:
    struct Watcher {
        int64_t handle;
        int32_t signal;
        py::function callback;
    };
    class Busy;

    void usable(const char *what) const;
    // usable(), and no coroutine testbench running (its own waits run the cycles).
    void blocking_run(const char *what) const;
    // Whether this process is a fork of the one that opened the simulation.
    bool inherited() const;
    // A forked child's copy: let go of without running, writing, joining or closing anything.
    void abandon();
    std::vector<int32_t> select(py::handle names, const char *what);
    // Feeds the recordings still referenced.
    void step_finished(int64_t step, std::span<const int32_t> changed) override;
    // Runs cycles up to and including `last` (nullopt: until nothing is left to do). With
    // `stop_on`, stops after the first delta cycle in which that signal changed and returns
    // true.
    bool drive(std::optional<int64_t> last, int32_t stop_on = -1);
    // The cycles at or before `last`, at most `most`, ending after one in which a signal of
    // an on_change callback, or one of `also`, had an event: the callbacks are then called.
    simhost::RunResult watched_cycles(int64_t last, uint64_t most, const std::vector<int32_t> *also);
    // Runs `body`, turning libsimhost's faults into the end of this Simulation.
    template <typename F>
    auto guarded_run(F &&body);
    // e's message with the VCD that failed and what each waveform holds, as simhost run says it.
    std::string with_what_waves_hold(const std::exception &e) const;
    [[noreturn]] void fault(const std::exception &e);
    void release(bool finish);
    py::object value(int32_t signal) const;
    // The cycles of the coroutine scheduler's step: see the definition.
    int wait_cycles(const std::vector<int32_t> &signals, std::optional<int64_t> until_step, int mode, bool &changed);
    // set()'s `at`: a time (delta cycle 0) or (time, delta), in steps.
    std::pair<int64_t, uint32_t> moment(py::handle at) const;
    // A real port's value from Python, and an event pushed at `at` (None: the next free delta).
    uint64_t real_bits(py::handle value, const std::string &name) const;
    void push(int32_t signal, uint64_t value, py::handle at);

    pid_t owner_pid_ = 0;  // the process that opened the simulation
    // The cycle count when a run last returned: while it holds, the caller has seen the
    // current time step's values, and a fault writes that step out.
    std::optional<uint64_t> seen_cycles_;
    std::unique_ptr<simhost::ModelLibrary> lib_;
    std::unique_ptr<simhost::Simulation> sim_;
    std::string model_path_;
    int64_t resolution_fs_ = 1;
    std::optional<int64_t> stop_step_;  // the last time simulated (stop_time), in steps
    std::optional<py::dict> final_stats_;  // stats() of a run that close() finished
    std::vector<std::string> names_;
    std::unordered_map<std::string, int32_t> by_lower_name_;
    py::dict name_cache_;  // the strings asked for, to their signal number
    std::vector<std::unique_ptr<simhost::WaveOutput>> waves_;
    std::vector<std::weak_ptr<Recording>> recordings_;
    bool observing_ = false;
    std::vector<Watcher> watchers_;
    int64_t next_watcher_ = 1;
    std::optional<std::thread::id> running_in_;
    // A wait of the coroutine scheduler: its entry (seq, wait, trigger, None) goes back as
    // fired, unless the wait (entry[1]) is no longer live.
    struct TimerWait {
        int64_t fs;  // the deadline
        uint64_t order;
        py::object entry;
    };
    struct EdgeWait {
        int kind;  // 0 any change, 1 rising, 2 falling
        py::object entry;
    };
    std::vector<TimerWait> timers_;  // a heap, the earliest deadline (then the first added) on top
    uint64_t timers_added_ = 0;
    std::vector<int32_t> edge_signals_;            // the signals edges wait on, in the order first waited on
    std::vector<std::vector<EdgeWait>> edges_;     // by signal number
    std::vector<int8_t> edge_last_;                // by signal number: its code when last seen
    bool testbench_ = false;
    bool read_only_ = false;
    std::string unusable_;     // why the simulation cannot go on (a fault), "" while usable
    bool fault_is_stimulus_ = false;
};

}  // namespace simhost_python
