// The kernel's state, shared by the files that implement it (not installed, not exported):
//   kernel.cpp          the simulation cycle: initialization, then each cycle's steps a) to d)
//                       and f) a function each, the time steps reported, the close;
//   elaboration.cpp     the elaboration calls, their checks, and the fault messages;
//   host_functions.cpp  the host variables and the extern "C" entry points of compiled code,
//                       with the checks of the calls a process body makes;
//   projected_waveform.h  drivers' waveforms, the inertial and transport update, the heap;
//   stimulus_queue.h    the input events to apply: the stimulus's batches and pushed events.
//
// Data: one Signal per signal number (its signal_record, signal_state and codes inline), one
// Process per process (its process_record, driver table and sensitivity), one Driver per
// driver (its driver_record and projected output waveform).
//
// Every host call checks its arguments against what elaboration declared. A call that breaks
// the protocol records one fault message and the host ignores the model's further calls until
// the body returns; the kernel then throws ModelFault. Nothing is unwound through model code.
#pragma once

#include <setjmp.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/projected_waveform.h"
#include "kernel/stimulus_queue.h"

#pragma GCC visibility push(hidden)

namespace simhost {

struct Process;
struct Driver;

// A list of at most the capacity given by reset(): pushing never reallocates, so the cycle's
// lists of changed signals and woken processes cost a store each. The pushes are not checked
// against the capacity: each list's pusher keeps an element from entering it twice (a signal
// changes once a cycle, as its one driver matures once and a stimulus event is refused on a
// signal already active; it enters the step's changes once by its event_step; a process is
// woken once by its flag), and the capacity is the number of elements.
template <typename T>
class BoundedList {
public:
    void reset(size_t capacity)
    {
        items_ = std::make_unique<T[]>(capacity);
        size_ = 0;
    }
    void push_back(T v) { items_[size_++] = v; }
    void clear() { size_ = 0; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    T *begin() { return items_.get(); }
    T *end() { return items_.get() + size_; }
    const T *begin() const { return items_.get(); }
    const T *end() const { return items_.get() + size_; }
    T &operator[](size_t i) { return items_[i]; }
    operator std::span<const T>() const { return {items_.get(), size_}; }

private:
    std::unique_ptr<T[]> items_;
    size_t size_ = 0;
};

struct Signal {
    signal_record rec{};
    signal_state state{};
    int32_t code = 0;       // std_ulogic: current code; rec.value points here
    int32_t last_code = 0;  // the code before the current event; rec.last_value points here
    int32_t number = 0;
    SignalType type = SignalType::std_ulogic;
    PortMode mode = PortMode::internal;
    uint64_t event_step = 0;  // the step_serial of the time step of its last event
    uint64_t active_cycle = 0;  // of an input port: the cycle_serial of its last stimulus event
    Driver *driver = nullptr;
    std::vector<Process *> wake;
    const std::string *name = nullptr;
};

// Aligned so that its size is a power of two: finding a driver_record's index in its
// process's table is a shift.
struct alignas(64) Driver : ProjectedWaveform {
    driver_record rec{};
    Signal *signal = nullptr;
    Process *owner = nullptr;
    int32_t index = -1;     // -1 until add_driver_*
    uint64_t value_limit = 0;  // the largest value its signal takes: 8 (a std_ulogic code), or any bits
};
static_assert(std::has_single_bit(sizeof(Driver)));

// A process's record and drivers as the fast paths of its body's calls check them: the record
// of its first driver and their count (0 before set_nb_drivers).
struct BodyWindow {
    const process_record *process = nullptr;
    Driver *drivers = nullptr;
    uintptr_t first_record = 0, ndrivers = 0;
};

struct Process {
    process_record rec{};
    BodyWindow window{&rec, nullptr, 0, 0};
    int32_t number = 0;
    const ManifestProcess *decl = nullptr;
    std::unique_ptr<Driver[]> drivers;
    int32_t ndrivers = -1;  // -1 until set_nb_drivers
    std::vector<driver_record *> table;
    std::vector<int32_t> slots;  // signal of each sensitivity slot, -1 unset
    bool map_allocated = false;
    process_body checked_body = nullptr;  // the body last found to be code of the model
    std::vector<void *> blocks;
    bool woken = false;
};

// Drivers or sensitivity slots of one process, and bytes of one vams_calloc, at most.
inline constexpr int32_t max_table_entries = 1 << 24;
inline constexpr int64_t max_calloc_bytes = int64_t{1} << 30;

// A kernel entry that may reach model code, armed in its thread (model_guard.cpp).
struct ModelGuard {
    sigjmp_buf env;
};
// __thread, not thread_local: plain data with no initializer to run, so that no compiler calls
// a thread-local wrapper function on access (clang 14 does even for a constinit declaration,
// and that wrapper is not defined across the library's parts).
extern __thread ModelGuard *armed_guard __attribute__((tls_model("initial-exec")));
extern __thread bool guard_thread_ready __attribute__((tls_model("initial-exec")));
// The handlers of SIGSEGV, SIGBUS and SIGFPE, installed (again) as a kernel is made, and the
// terminate handler that ends a model call whose exception cannot unwind.
void install_fault_handlers();
// What a model library's imports of exit, _exit, _Exit, quick_exit and abort are bound to
// (model_library_imports.cpp): in a model call they end it as a ModelFault; elsewhere they are
// the C library's.
[[noreturn]] void model_exit(int status);
[[noreturn]] void model_underscore_exit(int status);
[[noreturn]] void model_underscore_Exit(int status);
[[noreturn]] void model_quick_exit(int status);
[[noreturn]] void model_abort();
// This thread's alternate signal stack.
void prepare_guard_thread();

// Who is to blame when a time passes --stop-delta delta cycles: a stimulus event at a late delta
// leaves the model --stop-delta cycles of its own after it, so that a stimulus that leaves the
// model no room (a stimulus error) is told from a zero-delay loop (a model fault).
struct DeltaLimitBlame {
    // The last stimulus event applied at a delta cycle after the first (step -1: none): the
    // blame needs no other, as the events of a time come in delta order.
    StimulusEvent last_applied{-1, 0, 0, 0, 0};
    // Set once the limit is passed within those cycles: the event, and the delta cycle reached.
    std::optional<StimulusEvent> late_event;
    int64_t late_reached = 0;
};

// The time of a simulation cycle: its step and its delta cycle.
struct CycleTime {
    int64_t step;
    int64_t delta;
};

std::string strprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string pointer_text(const void *p);

struct __attribute__((visibility("hidden"))) Kernel::Impl {
    Manifest manifest;
    model_descriptor model;
    KernelOptions options;
    KernelStats stats;
    int64_t max_step;

    std::unique_ptr<Signal[]> signals;
    int32_t nsignals;
    std::vector<signal_record *> signal_table;
    std::vector<std::unique_ptr<Process>> processes;

    WaveformQueue queue;                // the drivers' projected waveforms
    transaction *unattached = nullptr;  // from new_transaction, not yet activated
    transaction scratch{};              // handed out once a fault is recorded

    BoundedList<Signal *> cycle_events;   // signals with an event in this cycle
    BoundedList<int32_t> step_changes;    // signals with an event in this time step
    BoundedList<Process *> woken;         // processes to run in this cycle
    std::vector<void *> allocations;
    size_t instance_bytes = 0;

    StimulusQueue stimulus;  // the input events still to apply
    std::string stimulus_name;
    // The queue's next event, checked; null when it is empty. Chosen after each event applied
    // and each event pushed (the pointer is valid until then).
    const StimulusEvent *next_stimulus = nullptr;
    // A stimulus was set since the last cycle: its first event is read as the next cycle
    // begins, not when it is set (a pipe may keep it waiting).
    bool stimulus_unread = false;
    DeltaLimitBlame blame;
    StepObserver *observer = nullptr;
    const std::atomic<bool> *stop_flag = nullptr;
    bool stopped = false;

    int64_t tc = 0;   // current time, steps
    int64_t dc = -1;  // cycle number at tc
    uint64_t cycle_serial = 0;
    uint64_t step_serial = 1;  // counts the time steps finished, from 1
    bool elaborated = false, initialized = false, finished = false, closed = false;
    bool step_open = true, first_step_done = false;

    enum class Phase { idle, elaborating, body, call } phase = Phase::idle;
    Process *current = nullptr;  // being elaborated or running
    // What the fast paths of a body's calls check against: the running process's window while
    // its body runs and no fault is recorded (fail() closes it), else `no_body`, whose record
    // is no process's and which has no driver.
    BodyWindow no_body{&no_body_record, nullptr, 0, 0};
    process_record no_body_record{};
    const BodyWindow *body = &no_body;
    int32_t current_phase = 0;
    std::optional<std::string> fault;
    // The record the instance phase is given: a model that elaborates a process at that phase
    // (the manifest's instance_phase is one of its process phases) writes into it, not
    // through a null pointer, and is told apart by it.
    process_record instance_record{};
    bool instance_record_used = false;

    Impl(const model_descriptor &m, const Manifest &man, const KernelOptions &opt);
    ~Impl();
    void *allocate(int64_t count, int64_t size);

    // ---- Fault messages (elaboration.cpp). ----
    std::string time_text() const;
    std::string process_text(const Process *p) const;
    std::string where() const;
    // Records the first fault of the current model call; the call then does nothing.
    void fail(const std::string &call, const std::string &what);
    void check_fault();
    std::string describe(const process_record *p) const;
    std::string describe(const driver_record *d) const;
    std::string signal_text(int32_t sig) const;

    // ---- Elaboration (elaboration.cpp). ----
    Process *elaborating(process_record *p, const std::string &call);
    void set_nb_drivers(process_record *pr, int32_t n);
    void add_driver(const char *fn, process_record *pr, int32_t i, int32_t sig, bool port_out);
    void alloc_sensitivity_map(process_record *pr, int32_t n);
    void add_wake_up(process_record *pr, int32_t slot, int32_t sig);
    void *vams_calloc(int32_t count, int32_t size);
    void check_against_manifest(const Process &p, int32_t ph);
    void elaborate_phase(Process *p, int32_t ph);
    bool is_model_code(const void *address) const;
    void elaborate();

    // ---- Calls of a process body (host_functions.cpp): a fast path when every check passes,
    // else the checked path, which names the first check that fails; both then take the same
    // action. ----
    // The driver of process `p` whose record is `d`, or null: Drivers lie in one array and their
    // size is a power of two, so the record's offset from the first one's is its index times it.
    static Driver *driver_of(const Process *p, const driver_record *d)
    {
        if (p->ndrivers <= 0)
            return nullptr;
        const uintptr_t off = reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(&p->drivers[0].rec);
        const uintptr_t idx = off / sizeof(Driver);
        if (off % sizeof(Driver) != 0 || idx >= static_cast<uintptr_t>(p->ndrivers) || p->drivers[idx].index < 0)
            return nullptr;
        return &p->drivers[idx];
    }
    // The running process's driver `d` if the call may go ahead: no fault recorded, in a body,
    // one of its drivers. Null otherwise (own_driver then tells why). One compare for the
    // range and the alignment: the offset rotated by log2 of the Driver's size is its index
    // when it is a multiple of that size, else larger than any count.
    Driver *usable_driver(const driver_record *d) const
    {
        const BodyWindow &w = *body;
        const uintptr_t idx = std::rotr(reinterpret_cast<uintptr_t>(d) - w.first_record, std::countr_zero(sizeof(Driver)));
        return idx < w.ndrivers && w.drivers[idx].index >= 0 ? &w.drivers[idx] : nullptr;
    }
    // The body's calls are open to `p`, the running process, from here to close_body().
    void open_body(const Process *p) { body = &p->window; }
    void close_body() { body = &no_body; }
    // 0 <= delay <= max_step - tc, the right side never negative: one unsigned compare.
    bool delay_fits(int64_t delay) const
    {
        return static_cast<uint64_t>(delay) <= static_cast<uint64_t>(max_step - tc);
    }
    transaction *new_transaction_checked(int64_t delay, int64_t value);
    void activate_driver_checked(driver_record *dr);
    void assign0d_checked(driver_record *dr, int64_t value);
    void inertial_checked(driver_record *dr, int64_t value, int64_t delay);
    template <typename Call>
    Driver *own_driver(driver_record *d, const Call &call);
    template <typename Call>
    bool valid_value(Driver *d, uint64_t value, const Call &call);
    template <typename Call>
    bool valid_delay(int64_t delay, const Call &call);
    // The fast paths, inlined into the entry points (host_functions.cpp, their one caller).
    [[gnu::always_inline]] inline transaction *new_transaction(int64_t delay, int64_t value);
    [[gnu::always_inline]] inline void activate_driver(driver_record *dr);
    [[gnu::always_inline]] inline void assign0d(driver_record *dr, int64_t value);
    [[gnu::always_inline]] inline void inertial(driver_record *dr, int64_t value, int64_t delay);
    void assign_general(driver_record *dr, int64_t value, int64_t delay, int64_t reject);
    [[gnu::always_inline]] inline void desactivate(process_record *p);
    void desactivate_checked(process_record *p);
    // The actions, once the checks passed.
    [[gnu::always_inline]] inline transaction *start_transaction(int64_t delay, int64_t value);
    [[gnu::always_inline]] inline void activate(Driver &d, transaction *t);
    [[gnu::always_inline]] inline void drive(Driver &d, uint64_t value, int64_t t_new, int64_t reject_start);

    // ---- Faults raised in model code (model_guard.cpp). ----
    // Runs f() with a fault signal raised in a model call under it turned into a ModelFault;
    // one jump buffer for f() whole, none when an outer entry has armed one already.
    template <typename F>
    auto guarded(const F &f) -> decltype(f());
    [[noreturn, gnu::cold]] void model_crashed();
    // Called in a catch block: the exception that left model code, as a ModelFault.
    [[noreturn, gnu::cold, gnu::noinline]] void model_threw();
    // The model call ended by `what`: nothing of the model runs again.
    [[noreturn, gnu::cold]] void model_escaped(const std::string &what);
    // f(), a call of model code: an exception that leaves it is the model's fault.
    template <typename F>
    [[gnu::always_inline]] void model_call(const F &f)
    {
        try {
            f();
        } catch (...) {
            model_threw();
        }
    }

    // ---- The cycle (kernel.cpp): initialization, then the steps of the simulation cycle. ----
    [[gnu::always_inline]] inline void run_body(Process *p);
    [[gnu::cold, gnu::noinline]] void bad_body(Process *p);
    [[gnu::cold, gnu::noinline]] void body_left(Process *p);
    void initialize();
    [[gnu::always_inline]] inline void fetch_stimulus(bool in_cycle = true);
    [[gnu::cold, gnu::noinline]] void check_stimulus(bool in_cycle);
    void stimulus_set(std::string name);
    void read_new_stimulus();
    void finish_step();
    [[gnu::always_inline]] inline void apply(Signal &s, uint64_t value);
    [[gnu::always_inline]] inline bool next_cycle_time(CycleTime &next) const;  // f)
    [[gnu::always_inline]] inline bool run_ends_before(const CycleTime *next);
    [[gnu::always_inline]] inline void advance_time(const CycleTime &next);            // a)
    [[gnu::always_inline]] inline void update_signals();                               // b), c)
    [[gnu::always_inline]] inline void execute_processes();                            // d)
    [[gnu::cold, gnu::noinline]] void delta_limit_passed(const CycleTime &next);
    // The model settled after a late stimulus event, beyond the delta limit: the event is at
    // fault, not the model.
    void late_event_fault();
    [[noreturn]] void delta_limit(int64_t dn);
    std::optional<int64_t> next_step();
    RunResult run(const RunLimits &limits);
    void finish();
};

struct KernelAccess {
    static Kernel::Impl &impl(const Kernel &k) { return *k.impl_; }
};

// f() in a frame of its own: in the frame that calls sigsetjmp the compiler keeps nothing in
// registers across calls, which would slow the cycle loop a run_cycles() guard holds.
template <typename F>
[[gnu::noinline]] auto call_outside_guard_frame(const F &f) -> decltype(f())
{
    return f();
}

template <typename F>
auto Kernel::Impl::guarded(const F &f) -> decltype(f())
{
    if (armed_guard)
        return f();
    if (!guard_thread_ready) [[unlikely]]
        prepare_guard_thread();
    ModelGuard guard;
    if (sigsetjmp(guard.env, 0)) [[unlikely]]
        model_crashed();
    armed_guard = &guard;
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            call_outside_guard_frame(f);
            armed_guard = nullptr;
        } else {
            auto result = call_outside_guard_frame(f);
            armed_guard = nullptr;
            return result;
        }
    } catch (...) {
        armed_guard = nullptr;
        throw;
    }
}

// The kernel whose Impl the host functions serve; null while none is alive.
extern Kernel::Impl *active_kernel;
// ac_gcc_error_message calls, counted with no kernel alive too (eval).
extern uint64_t ac_message_count;
// The host variables as a new kernel starts (host_functions.cpp).
void reset_host_variables(int64_t resolution_fs);

}  // namespace simhost

#pragma GCC visibility pop
