// The simulation cycle (LRM 14.7.5): initialization, then each cycle as the steps of 14.7.5.3
// (the next time, Tc set, the signals updated by drivers and stimulus, the processes resumed
// and executed), the time steps reported, the close.
#include "kernel/kernel.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdlib>
#include <limits>
#include <utility>

#include <unistd.h>

#include "host/host_interface.h"
#include "kernel/kernel_impl.h"
#include "common/sim_time.h"

namespace simhost {

Kernel::Impl::Impl(const model_descriptor &m, const Manifest &man, const KernelOptions &opt)
    : manifest(man), model(m), options(opt)
{
    max_step = std::numeric_limits<int64_t>::max() / options.resolution_fs;
    nsignals = static_cast<int32_t>(manifest.signals.size());
    signals = std::make_unique<Signal[]>(manifest.signals.size());
    signal_table.resize(manifest.signals.size());
    for (int32_t n = 0; n < nsignals; ++n) {
        const ManifestSignal &decl = manifest.signals[n];
        Signal &s = signals[n];
        s.number = n;
        s.type = decl.type;
        s.mode = decl.mode;
        s.name = &decl.name;
        s.rec.state = &s.state;
        s.rec.value = &s.code;
        s.rec.last_value = &s.last_code;
        if (decl.type == SignalType::std_ulogic)
            s.code = s.last_code = static_cast<int32_t>(decl.initial);
        else
            s.rec.real_value = std::bit_cast<double>(decl.initial);
        signal_table[n] = &s.rec;
    }
    for (size_t i = 0; i < manifest.processes.size(); ++i) {
        auto p = std::make_unique<Process>();
        p->number = static_cast<int32_t>(i + 1);
        p->decl = &manifest.processes[i];
        p->rec.context = 0;
        p->rec.signals = signal_table.data();
        for (int32_t size : p->decl->variable_blocks)
            p->blocks.push_back(allocate(1, std::max<int64_t>(size, 1)));
        p->rec.variable_blocks = p->blocks.empty() ? nullptr : p->blocks.data();
        processes.push_back(std::move(p));
    }
    cycle_events.reset(manifest.signals.size());
    step_changes.reset(manifest.signals.size());
    woken.reset(processes.size());
}

Kernel::Impl::~Impl()
{
    for (void *p : allocations)
        std::free(p);
}

void *Kernel::Impl::allocate(int64_t count, int64_t size)
{
    void *p = std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
    if (!p)
        throw std::bad_alloc();
    allocations.push_back(p);
    return p;
}

// ---- Simulation. ----

// The checks before a body runs that fail, as a fault: it has none, or the one it has is not
// code of the model.
void Kernel::Impl::bad_body(Process *p)
{
    if (!p->rec.body) {
        fault = "model fault at " + time_text() + ": " + process_text(p) + " has no body (body field is NULL)";
        check_fault();
    }
    if (!is_model_code(reinterpret_cast<const void *>(p->rec.body))) {
        fault = "model fault at " + time_text() + ": " + process_text(p) + " has a body " +
                pointer_text(reinterpret_cast<const void *>(p->rec.body)) + " that is not code of the model";
        check_fault();
    }
    p->checked_body = p->rec.body;
}

// What a body left behind when it returned: a transaction never activated, a fault.
void Kernel::Impl::body_left(Process *)
{
    if (unattached && !fault)
        fail("new_transaction(" + std::to_string(unattached->time) + ", " + std::to_string(unattached->value) + ")",
             "the transaction was never passed to sqs_activate_driver");
    if (unattached) {
        queue.release(unattached);
        unattached = nullptr;
    }
    phase = Phase::idle;
    current = nullptr;
    check_fault();
}

// Inline: the cycle runs each woken process through it. A body that was checked already and
// leaves nothing behind takes no call but its own.
inline void Kernel::Impl::run_body(Process *p)
{
    if (p->rec.body != p->checked_body || !p->rec.body) [[unlikely]]
        bad_body(p);
    phase = Phase::body;
    current = p;
    ++stats.process_runs;
    open_body(p);
    model_call([p] { p->rec.body(&p->rec); });
    close_body();
    if (unattached || fault) [[unlikely]]
        return body_left(p);
    phase = Phase::idle;
    current = nullptr;
}

void Kernel::Impl::initialize()
{
    if (initialized)
        return;
    elaborate();
    initialized = true;
    // LRM 14.7.5.2 initialization: signals hold their initial values (set at construction),
    // Tc = 0, and each process runs until it suspends.
    tc = 0;
    dc = -1;
    queue.set_now(tc);
    sim_anow = 0.0;
    for (auto &p : processes)
        run_body(p.get());
    fetch_stimulus();
}

// The stimulus queue's next event, checked. Within a cycle an event may fall in that cycle;
// between cycles it must come after the last one, and after a finished time step. Inline: the
// cycle takes each event through it.
inline void Kernel::Impl::fetch_stimulus(bool in_cycle)
{
    next_stimulus = stimulus.next();
    if (!next_stimulus)
        return;
    // The usual event passes every check at once; check_stimulus() names the one that fails.
    const StimulusEvent &e = *next_stimulus;
    const int64_t delta = e.delta;
    if (static_cast<uint32_t>(e.signal) < static_cast<uint32_t>(nsignals) && signals[e.signal].mode == PortMode::in &&
        (e.value <= 8 || signals[e.signal].type == SignalType::real) && e.step <= max_step &&
        (e.step > tc || (e.step == tc && step_open && (delta > dc || (in_cycle && delta == dc))))) [[likely]]
        return;
    check_stimulus(in_cycle);
}

// A stimulus was set: its next event is chosen again as the next cycle begins (by initialize()
// before the first).
void Kernel::Impl::stimulus_set(std::string name)
{
    stimulus_name = std::move(name);
    next_stimulus = nullptr;
    stimulus_unread = initialized;
}

// A stimulus set since the last cycle began: its first event now.
void Kernel::Impl::read_new_stimulus()
{
    if (!stimulus_unread) [[likely]]
        return;
    stimulus_unread = false;
    fetch_stimulus(false);
}

void Kernel::Impl::check_stimulus(bool in_cycle)
{
    const StimulusEvent &e = *next_stimulus;
    const auto bad = [&](const std::string &what) {
        throw std::invalid_argument(strprintf("stimulus event (step %" PRId64 ", delta %u, signal %d, value %" PRIu64 "): ",
                                              e.step, e.delta, e.signal, e.value) +
                                    what);
    };
    if (e.signal < 0 || e.signal >= nsignals)
        bad("signal number out of range");
    if (manifest.signals[e.signal].mode != PortMode::in)
        bad("not an input port");
    if (manifest.signals[e.signal].type == SignalType::std_ulogic && e.value > 8)
        bad("not a std_ulogic code");
    if (e.step < 0 || e.step > max_step)
        bad("time out of range");
    const int64_t delta = e.delta;
    const bool before_now =
        e.step < tc || (e.step == tc && (delta < dc || (!in_cycle && delta == dc) || !step_open));
    if (before_now)
        bad("out of (time, delta) order");
}

void Kernel::Impl::finish_step()
{
    if (!step_open)
        return;
    step_open = false;
    if (observer) {
        if (!first_step_done) {
            std::vector<int32_t> all(static_cast<size_t>(nsignals));
            for (int32_t i = 0; i < nsignals; ++i)
                all[i] = i;
            observer->step_finished(tc, all);
        } else if (!step_changes.empty()) {
            observer->step_finished(tc, step_changes);
        }
    }
    first_step_done = true;
    ++step_serial;  // no signal has had an event in the next step
    step_changes.clear();
}

// A signal takes a new driving value: an event if it differs from the current one.
inline void Kernel::Impl::apply(Signal &s, uint64_t value)
{
    ++stats.transactions;
    if (s.type == SignalType::std_ulogic) {
        const int32_t code = static_cast<int32_t>(value);
        if (code == s.code)
            return;
        s.last_code = s.code;
        s.code = code;
    } else {
        const double old = s.rec.real_value, now = std::bit_cast<double>(value);
        s.rec.real_value = now;
        if (std::bit_cast<uint64_t>(old) == value || old == now)
            return;
    }
    s.state.flags |= SIGNAL_FLAG_EVENT;
    cycle_events.push_back(&s);
    // c) "For each process P, if P is currently sensitive to a signal S and if an event has
    //    occurred on S in this simulation cycle, then P resumes." Resumed here, as the event
    //    comes, rather than in a second pass over the cycle's events: the processes run only
    //    after every update (step d).
    for (Process *p : s.wake)
        if (!p->woken) {
            p->woken = true;
            woken.push_back(p);
        }
    ++stats.events;
    if (s.event_step != step_serial) {
        s.event_step = step_serial;
        step_changes.push_back(s.number);
    }
}

void Kernel::Impl::late_event_fault()
{
    if (!blame.late_event)
        return;
    finished = true;
    throw StimulusError(stimulus_name + ":" + std::to_string(blame.late_event->line) + ": the model's response to " +
                        "this event at delta " + std::to_string(blame.late_event->delta) + " runs to delta cycle " +
                        std::to_string(blame.late_reached) + ", beyond --stop-delta " +
                        std::to_string(options.stop_delta));
}

[[noreturn]] void Kernel::Impl::delta_limit(int64_t dn)
{
    // The signals still changing: those with a transaction due now (with the process that
    // drives them), then those that changed in this cycle, each once.
    std::string names;
    std::vector<const Signal *> listed;
    const auto list = [&](const Signal *s, const Process *by) {
        if (listed.size() >= 4 || std::find(listed.begin(), listed.end(), s) != listed.end())
            return;
        names += std::string(listed.empty() ? "" : ", ") + *s->name + (by ? " (" + process_text(by) + ")" : "");
        listed.push_back(s);
    };
    for (const ProjectedWaveform *w : queue.due())
        if (const Driver *d = static_cast<const Driver *>(w); d->due)
            list(d->signal, d->owner);
    for (const ProjectedWaveform *w : queue.active())
        if (const Driver *d = static_cast<const Driver *>(w); d->head->time == tc)
            list(d->signal, d->owner);
    for (const Signal *s : cycle_events)
        list(s, s->driver ? s->driver->owner : nullptr);
    finished = true;
    throw ModelFault("model fault at " + format_steps(tc, options.resolution_fs) + ": delta cycle " +
                     std::to_string(dn) + " exceeds --stop-delta " + std::to_string(options.stop_delta) +
                     " (a zero-delay loop?)" + (names.empty() ? "" : "; still changing: " + names));
}

// The cycle at Tc = `next` lies beyond --stop-delta delta cycles. The stimulus is to blame when
// it asks for that cycle (no driver is due then), or when a stimulus event applied at a late
// delta of this time has had fewer than --stop-delta cycles since: that is decided once the
// model settles (late_event_fault) or passes them (a fault of the model). Else the model loops
// in zero delay.
void Kernel::Impl::delta_limit_passed(const CycleTime &next)
{
    if (queue.empty() || queue.next_time() != next.step) {
        finished = true;
        throw StimulusError(stimulus_name + ":" + std::to_string(next_stimulus->line) + ": delta cycle " +
                            std::to_string(next.delta) + " is beyond --stop-delta " +
                            std::to_string(options.stop_delta));
    }
    // The last event applied at this time, if at a delta cycle after the first.
    const StimulusEvent *ev = blame.last_applied.step == tc ? &blame.last_applied : nullptr;
    if (!ev || next.delta > static_cast<int64_t>(ev->delta) + options.stop_delta)
        delta_limit(next.delta);
    blame.late_event = *ev;  // the model's response has not yet run --stop-delta cycles
    blame.late_reached = next.delta;
}

// ---- The simulation cycle, LRM 14.7.5.3, a step each. ----

// f) "The time of the next simulation cycle, Tn, is determined by setting it to the earliest of
//    [...] the next time at which a driver becomes active, or [...] the next time at which a
//    process resumes. If Tn = Tc, then the next simulation cycle (if any) will be a delta
//    cycle." Here the time of a stimulus event too, found as the next cycle begins; at Tc, the
//    next delta cycle or the later one a stimulus event asks for. False: nothing is left to do.
inline bool Kernel::Impl::next_cycle_time(CycleTime &next) const
{
    const bool have_tr = !queue.empty();
    if (!have_tr && !next_stimulus)
        return false;
    next = {std::numeric_limits<int64_t>::max(), 0};
    if (have_tr) {
        next.step = queue.next_time();
        next.delta = next.step == tc ? dc + 1 : 0;
    }
    if (next_stimulus) {
        // Without a transaction, tn is no time yet: a stimulus event at the largest time
        // (ts == tn) and a later delta must not lose to it.
        const int64_t ts = next_stimulus->step, ds = next_stimulus->delta;
        if (!have_tr || ts < next.step || (ts == next.step && ds < next.delta))
            next = {ts, ds};
    }
    return true;
}

// Whether the run ends before the cycle at `next` (null when nothing is left to do): at the
// stop time, or at a stop request once the time step under way is done. A late stimulus
// event's blame is settled first, as the model leaves its time.
inline bool Kernel::Impl::run_ends_before(const CycleTime *next)
{
    if ((!next || next->step != tc) && blame.late_event) [[unlikely]]
        late_event_fault();
    if (!next)
        return true;
    if (options.stop_step && next->step > *options.stop_step) {
        stats.now_step = *options.stop_step;
        return true;
    }
    if (next->step != tc && stop_flag && stop_flag->load(std::memory_order_relaxed)) {
        stopped = true;
        return true;
    }
    return false;
}

// a) "The current time, Tc, is set equal to Tn." A new time first ends the time step at Tc
//    (its changes go to the observer). The delta cycles skipped to reach the one a stimulus
//    event asks for are counted as run: nothing happens in them.
inline void Kernel::Impl::advance_time(const CycleTime &next)
{
    if (next.step != tc) {
        finish_step();
        step_open = true;
        tc = next.step;
        dc = -1;
        queue.set_now(tc);
        ++stats.time_steps;
        sim_anow = static_cast<double>(next.step * options.resolution_fs) * 1e-15;
    } else if (stats.time_steps == 0) {
        // Initialization leaves Tc at 0, so the first cycle at time 0 sets no new time: it
        // counts time 0 as the first time step.
        stats.time_steps = 1;
    }
    if (next.delta > static_cast<int64_t>(options.stop_delta)) [[unlikely]]
        delta_limit_passed(next);
    stats.cycles += static_cast<uint64_t>(next.delta - dc);
    dc = next.delta;
    stats.now_step = tc;
    ++cycle_serial;
}

// b) "Each active explicit signal in the model is updated. (Events may occur on signals as a
//    result.)" The active signals: those whose driver has a transaction due now (it matures,
//    its value the driver's, then the signal's), those of zero-delay assignments first in the
//    order they were made; then those of the stimulus events of this cycle.
inline void Kernel::Impl::update_signals()
{
    // Event bits belong to one cycle.
    for (Signal *s : cycle_events)
        s->state.flags &= static_cast<uint8_t>(~SIGNAL_FLAG_EVENT);
    cycle_events.clear();

    // A driven signal is never an input port, the only signals a stimulus event may set: it
    // needs no mark of its activity against a second update in the cycle.
    const auto update = [&](ProjectedWaveform &w, uint64_t value) {
        Driver *d = static_cast<Driver *>(&w);
        d->rec.pending = d->head;
        apply(*d->signal, value);
    };
    queue.mature_due(update);
    while (!queue.empty() && queue.next_time() == tc) {
        ProjectedWaveform *w = queue.earliest();
        update(*w, queue.mature());
    }
    while (next_stimulus && next_stimulus->step == tc && next_stimulus->delta == dc) {
        Signal &s = signals[next_stimulus->signal];
        if (s.active_cycle == cycle_serial)
            throw std::invalid_argument("stimulus: two events on " + *s.name + " in one cycle at " + time_text());
        s.active_cycle = cycle_serial;
        apply(s, next_stimulus->value);
        if (next_stimulus->delta != 0)
            blame.last_applied = *next_stimulus;
        stimulus.pop();
        fetch_stimulus();
    }
}

// d) "Each nonpostponed process that has resumed in the current simulation cycle is executed
//    until it suspends." In process order; a body returns when it suspends. The models declare
//    no postponed processes, so the steps after it have nothing to run.
inline void Kernel::Impl::execute_processes()
{
    // Into process order. A cycle wakes few processes, mostly in order already: an insertion
    // sort is a compare each then, with no call; std::sort's O(n log n) for many.
    constexpr size_t few = 16;
    if (woken.size() > few) {
        std::sort(woken.begin(), woken.end(), [](const Process *a, const Process *b) { return a->number < b->number; });
    } else {
        for (size_t i = 1; i < woken.size(); ++i) {
            Process *p = woken[i];
            size_t j = i;
            for (; j > 0 && woken[j - 1]->number > p->number; --j)
                woken[j] = woken[j - 1];
            woken[j] = p;
        }
    }
    for (size_t i = 0; i < woken.size(); ++i) {
        Process *p = woken[i];
        p->woken = false;
        run_body(p);
    }
    woken.clear();
}

std::optional<int64_t> Kernel::Impl::next_step()
{
    if (finished)
        return std::nullopt;
    initialize();
    read_new_stimulus();
    CycleTime next;
    return next_cycle_time(next) ? std::optional<int64_t>(next.step) : std::nullopt;
}

RunResult Kernel::Impl::run(const RunLimits &limits)
{
    if (finished)
        return {0, RunEnd::done};
    initialize();
    uint64_t n = 0;
    for (; n < limits.most; ++n) {
        read_new_stimulus();
        CycleTime next;
        const bool any = next_cycle_time(next);
        if (limits.last_step && (!any || next.step > *limits.last_step))
            return {n, any ? RunEnd::limit : RunEnd::done};
        stopped = false;
        if (run_ends_before(any ? &next : nullptr))
            return {n, stopped ? RunEnd::stopped : RunEnd::done};
        advance_time(next);
        update_signals();  // and c), the processes resumed
        execute_processes();
        if (limits.until.met && limits.until.met(limits.until.context))
            return {n + 1, RunEnd::condition};
    }
    return {n, RunEnd::most};
}

void Kernel::Impl::finish()
{
    if (finished && !initialized)
        return;
    if (!initialized)
        initialize();
    finish_step();
    finished = true;
    if (manifest.close_phase && !closed) {
        closed = true;
        for (auto &p : processes)
            elaborate_phase(p.get(), *manifest.close_phase);
    }
}

// ---- Kernel. ----

namespace {
// The process the active kernel was made in: a forked child's copy of its parent's kernel,
// never destroyed there, does not stop the child from making its own.
pid_t active_kernel_process = 0;
}  // namespace

Kernel::Kernel(const model_descriptor &model, const Manifest &manifest, const KernelOptions &options)
{
    if (active_kernel && active_kernel_process == getpid())
        throw std::logic_error("simhost: only one Kernel may be alive at a time");
    if (!valid_resolution(options.resolution_fs))
        throw std::invalid_argument("resolution must be a power of ten femtoseconds up to 100 sec");
    impl_ = std::make_unique<Impl>(model, manifest, options);
    install_fault_handlers();
    active_kernel = impl_.get();
    active_kernel_process = getpid();
    reset_host_variables(options.resolution_fs);
}

Kernel::~Kernel()
{
    if (active_kernel == impl_.get())
        active_kernel = nullptr;
}

// Each entry that can reach model code is guarded; run() once for all its cycles.
void Kernel::elaborate()
{
    impl_->guarded([this] { impl_->elaborate(); });
}
RunResult Kernel::run(const RunLimits &limits)
{
    Impl *const k = impl_.get();
    return k->guarded([k, &limits] { return k->run(limits); });
}
void Kernel::finish()
{
    impl_->guarded([this] { impl_->finish(); });
}
void Kernel::set_stimulus_batches(StimulusBatches source, std::string name)
{
    impl_->stimulus.set_source(std::move(source));
    impl_->stimulus_set(std::move(name));
}
bool Kernel::push_event(const StimulusEvent &event)
{
    Impl &k = *impl_;
    if (!k.stimulus.push(event))
        return false;
    if (k.initialized && !k.stimulus_unread)
        k.fetch_stimulus(false);  // the pushed event may come first
    return true;
}
bool Kernel::stimulus_used_up() const { return impl_->stimulus.used_up(); }
void Kernel::set_observer(StepObserver *observer) { impl_->observer = observer; }
std::optional<int64_t> Kernel::next_step()
{
    return impl_->guarded([this] { return impl_->next_step(); });
}
void Kernel::end_step()
{
    const std::optional<int64_t> next = next_step();
    if (!next || *next != impl_->tc)
        impl_->finish_step();
}
bool Kernel::step_ended() const { return !impl_->step_open; }
bool Kernel::step_has_changes() const
{
    return impl_->step_open && (!impl_->first_step_done || !impl_->step_changes.empty());
}
void Kernel::report_open_step() { impl_->finish_step(); }
void Kernel::set_stop_flag(const std::atomic<bool> *flag) { impl_->stop_flag = flag; }
bool Kernel::stopped() const { return impl_->stopped; }
void Kernel::abandon_step()
{
    impl_->step_open = false;
    impl_->finished = true;
    impl_->stopped = true;
}
const Manifest &Kernel::manifest() const { return impl_->manifest; }
const KernelOptions &Kernel::options() const { return impl_->options; }
const KernelStats &Kernel::stats() const
{
    impl_->stats.ac_messages = ac_message_count;
    return impl_->stats;
}
int64_t Kernel::now_step() const { return impl_->tc; }
int64_t Kernel::delta() const { return impl_->dc; }

int32_t Kernel::code(int32_t signal) const
{
    const int32_t c = impl_->signals[static_cast<size_t>(signal)].code;
    return c >= 0 && c <= 8 ? c : 1;  // a model that wrote over the code reads as 'X'
}
double Kernel::real(int32_t signal) const { return impl_->signals[static_cast<size_t>(signal)].rec.real_value; }
uint64_t Kernel::value_bits(int32_t signal) const
{
    const Signal &s = impl_->signals[static_cast<size_t>(signal)];
    return s.type == SignalType::real ? std::bit_cast<uint64_t>(s.rec.real_value) : static_cast<uint64_t>(code(signal));
}
bool Kernel::has_event(int32_t signal) const
{
    return (impl_->signals[static_cast<size_t>(signal)].state.flags & SIGNAL_FLAG_EVENT) != 0;
}

int32_t Kernel::process_count() const { return static_cast<int32_t>(impl_->processes.size()); }
process_record *Kernel::process(int32_t number) { return &impl_->processes.at(static_cast<size_t>(number - 1))->rec; }

std::vector<int32_t> Kernel::driver_signals(int32_t number) const
{
    const Process &p = *impl_->processes.at(static_cast<size_t>(number - 1));
    std::vector<int32_t> out;
    for (int32_t i = 0; i < std::max(p.ndrivers, 0); ++i)
        out.push_back(p.drivers[i].signal ? p.drivers[i].signal->number : -1);
    return out;
}

std::vector<int32_t> Kernel::sensitivity(int32_t number) const
{
    std::vector<int32_t> filled;
    for (const int32_t sig : impl_->processes.at(static_cast<size_t>(number - 1))->slots)
        if (sig >= 0)
            filled.push_back(sig);
    return filled;
}

size_t Kernel::instance_block_size() const { return impl_->instance_bytes; }

void Kernel::call_model(const std::function<void()> &call)
{
    impl_->guarded([&] {
        impl_->phase = Impl::Phase::call;
        impl_->model_call(call);
        impl_->phase = Impl::Phase::idle;
    });
    impl_->check_fault();
}

// ---- kernel_testing.h ----

void set_stimulus_source(Kernel &kernel, StimulusSource source, std::string name)
{
    Kernel::Impl &k = KernelAccess::impl(kernel);
    k.stimulus.set_source(std::move(source));
    k.stimulus_set(std::move(name));
}

void initialize(Kernel &kernel)
{
    kernel.run({.last_step = std::nullopt, .most = 0, .until = {}});
}

bool cycle(Kernel &kernel)
{
    return kernel.run({.last_step = std::nullopt, .most = 1, .until = {}}).cycles == 1;
}

void run_to_end(Kernel &kernel)
{
    kernel.run();
    kernel.finish();
}

std::vector<WaveformElement> waveform(const Kernel &kernel, int32_t number, int32_t driver)
{
    const Process &p = *KernelAccess::impl(kernel).processes.at(static_cast<size_t>(number - 1));
    if (driver < 0 || driver >= p.ndrivers)
        throw std::out_of_range("driver index");
    std::vector<WaveformElement> out;
    for (const transaction *t = p.drivers[driver].head; t; t = t->next)
        out.push_back({t->time, t->value});
    return out;
}

}  // namespace simhost
