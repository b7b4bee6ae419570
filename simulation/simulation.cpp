#include "simulation/simulation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "common/sim_time.h"
#include "kernel/eval.h"
#include "stimulus/stimulus_prefetch.h"
#include "stimulus/stimulus_reader.h"
#include "simulation/simulation_testing.h"
#include "wave/wave_thread.h"

namespace simhost {

std::vector<StimulusSignal> stimulus_signals(const Manifest &manifest)
{
    std::vector<StimulusSignal> out;
    out.reserve(manifest.signals.size());
    for (size_t i = 0; i < manifest.signals.size(); ++i)
        out.push_back({manifest.signals[i].name, static_cast<int32_t>(i), manifest.signals[i].mode == PortMode::in,
                       manifest.signals[i].type == SignalType::real});
    return out;
}

struct Simulation::Impl : StepObserver {
    Kernel kernel;
    std::vector<WaveWriter *> writers;
    // During run() and run_until() the writers are fed on a thread of their own, drained
    // before either returns, so that outside them the writers hold every finished step.
    std::unique_ptr<WaveThread> wave_thread;
    bool feeding = false;
    bool behind = false;  // keep_writers_behind(): feeding from the first cycle on, never drained by a run
    std::vector<StepObserver *> observers;
    std::vector<uint8_t> is_real;  // by signal number
    std::optional<int64_t> last_step;
    std::atomic<bool> stop{false};
    int64_t until = 0;  // the time run_until reached
    bool started = false, ended = false;

    // The stimulus, which the kernel's stimulus queue takes in batches: a file or text read on
    // the prefetch thread, or the caller's source. Pushed events go into the same queue.
    std::string name = "stimulus";
    std::string text;
    std::unique_ptr<StimulusReader> reader;
    std::unique_ptr<StimulusPrefetch> prefetch;
    // A stimulus set after the run started: its first event may come no earlier than this.
    std::optional<std::tuple<int64_t, int64_t>> earliest;

    Impl(const ModelLibrary &lib, const SimulationOptions &o) : kernel(lib.descriptor(), lib.manifest(), o)
    {
        for (const ManifestSignal &s : lib.manifest().signals)
            is_real.push_back(s.type == SignalType::real);
        kernel.set_stop_flag(&stop);
        // Observed always, so that the last activity is known with no writer or observer.
        kernel.set_observer(this);
        kernel.elaborate();
    }

    // The earliest (step, delta) at which an event can still be applied: the next delta cycle
    // of the current time, or the start of the time run_until reached.
    std::tuple<int64_t, int64_t> next_free() const
    {
        const int64_t tc = kernel.now_step();
        if (until > tc)
            return {until, 0};
        if (kernel.step_ended())
            return {tc + 1, 0};
        return {tc, kernel.delta() + 1};
    }

    std::string where(int64_t step, int64_t delta) const
    {
        return format_steps(step, kernel.options().resolution_fs) + (delta ? " +" + std::to_string(delta) : "");
    }

    void can_take_source() const
    {
        if (ended)
            throw std::logic_error("simhost: the run has ended");
        if (!kernel.stimulus_used_up())
            throw std::logic_error("simhost: the stimulus " + name + " is not used up yet");
    }

    // A new stimulus, by its name; true when the run has started: its first event may then
    // come no earlier than the current time (check_first_event).
    bool begin_source(std::string n)
    {
        can_take_source();
        name = std::move(n);
        if (started)
            earliest = next_free();
        return started;
    }

    // A stimulus after a run: its times are absolute, so none may lie in the past.
    void check_first_event(const StimulusEvent *e)
    {
        if (!e || !earliest)
            return;
        const auto [step, delta] = *earliest;
        if (std::make_tuple(e->step, static_cast<int64_t>(e->delta)) < *earliest)
            throw StimulusError(name + ":" + std::to_string(e->line) + ": time goes backwards: " +
                                where(e->step, e->delta) + " comes before the current time " + where(step, delta));
        earliest.reset();
    }

    void use_source(StimulusSource source, std::string n)
    {
        if (begin_source(std::move(n)))
            source = [this, inner = std::move(source)] {
                std::optional<StimulusEvent> e = inner();
                check_first_event(e ? &*e : nullptr);
                return e;
            };
        set_stimulus_source(kernel, std::move(source), name);
    }

    void use_source(StimulusBatches batches, std::string n)
    {
        if (begin_source(std::move(n)))
            batches = [this, inner = std::move(batches)] {
                const std::span<const StimulusEvent> b = inner();
                check_first_event(b.empty() ? nullptr : b.data());
                return b;
            };
        kernel.set_stimulus_batches(std::move(batches), name);
    }

    // `from_pipe`: the input may not come (a pipe, a terminal), so that a stop request ends a
    // wait for it. Text and regular files always come: the time step under way is finished.
    void read_ahead(std::unique_ptr<StimulusReader> r, std::string n, bool from_pipe = false)
    {
        can_take_source();
        prefetch.reset();
        reader = std::move(r);
        prefetch = std::make_unique<StimulusPrefetch>(*reader, from_pipe ? &stop : nullptr);
        StimulusPrefetch *p = prefetch.get();
        use_source(StimulusBatches([p] { return p->batch(); }), std::move(n));
    }

    void push(const StimulusEvent &e)
    {
        const Manifest &m = kernel.manifest();
        if (e.signal < 0 || static_cast<size_t>(e.signal) >= m.signals.size())
            throw StimulusError("push_event(" + std::to_string(e.signal) + "): signal number out of range 0.." +
                                std::to_string(m.signals.size() - 1));
        const ManifestSignal &s = m.signals[static_cast<size_t>(e.signal)];
        const bool in_range = e.step <= std::numeric_limits<int64_t>::max() / kernel.options().resolution_fs;
        const auto bad = [&](const std::string &what) {
            throw StimulusError(s.name + (in_range ? " at " + where(e.step, e.delta) : std::string()) + ": " + what);
        };
        if (s.mode != PortMode::in)
            bad("signal " + s.name + " is not an input port");
        if (s.type == SignalType::std_ulogic && e.value > 8)
            bad("not a std_ulogic code (0..8)");
        if (s.type == SignalType::real && !std::isfinite(std::bit_cast<double>(e.value)))
            bad("not a finite real (" + format_real(std::bit_cast<double>(e.value)) + ")");
        if (ended)
            bad("the run has ended");
        if (!in_range)
            bad("time step " + std::to_string(e.step) + " is beyond 64 bits of femtoseconds");
        const auto [free_step, free_delta] = next_free();
        if (std::make_tuple(e.step, static_cast<int64_t>(e.delta)) < next_free())
            bad("the time is not after the last cycle (the next free one is " + where(free_step, free_delta) + ")");
        if (!kernel.push_event(e))
            bad("signal " + s.name + " already has an event at that time and delta");
    }

    void step_finished(int64_t step, std::span<const int32_t> changed) override
    {
        if (feeding)
            wave_thread->step(step, changed, [](const void *k, int32_t signal) {
                return static_cast<const Kernel *>(k)->value_bits(signal);
            }, &kernel);
        for (WaveWriter *w : feeding ? std::span<WaveWriter *>() : std::span(writers)) {
            w->begin_step(step);
            for (int32_t s : changed) {
                if (is_real[static_cast<size_t>(s)])
                    w->value_real(static_cast<size_t>(s), kernel.real(s));
                else
                    w->value_std_ulogic(static_cast<size_t>(s), kernel.code(s));
            }
            w->end_step();
        }
        last_step = step;
        for (StepObserver *o : observers)
            o->step_finished(step, changed);
    }

    void start_feeding()
    {
        if (!wave_thread)
            wave_thread = std::make_unique<WaveThread>(writers, is_real);
        feeding = true;
    }

    // Runs `cycles` with the writers fed on their thread, then drains it (also when `cycles`
    // throws: the writers then hold every step finished until the fault).
    template <typename Cycles>
    auto feeding_writers(const Cycles &cycles)
    {
        if (writers.empty())
            return cycles();
        start_feeding();
        if (behind)
            return cycles();  // drained when the writers are next needed
        try {
            auto result = cycles();
            feeding = false;
            wave_thread->drain();
            return result;
        } catch (...) {
            feeding = false;
            try {
                wave_thread->drain();
            } catch (const WaveError &) {
                // The fault that stopped the run comes first; flush() reports the write.
            }
            throw;
        }
    }
};

Simulation::Simulation(const ModelLibrary &lib, const SimulationOptions &options)
    : impl_(std::make_unique<Impl>(lib, options))
{
}

Simulation::~Simulation() = default;

const Manifest &Simulation::manifest() const { return impl_->kernel.manifest(); }
const SimulationOptions &Simulation::options() const { return impl_->kernel.options(); }

void Simulation::set_stimulus_file(const std::string &path)
{
    const std::string name = path == "-" ? "<stdin>" : path;
    impl_->can_take_source();
    auto reader = std::make_unique<StimulusReader>(path, stimulus_signals(manifest()), impl_->kernel.options().resolution_fs);
    struct stat st {};
    const bool regular = (path == "-" ? fstat(STDIN_FILENO, &st) : stat(path.c_str(), &st)) == 0 && S_ISREG(st.st_mode);
    impl_->read_ahead(std::move(reader), name, !regular);
}

void Simulation::set_stimulus_text(std::string name, std::string text)
{
    impl_->can_take_source();  // the text of the stimulus in use stays until it is used up
    impl_->prefetch.reset();
    impl_->text = std::move(text);
    impl_->read_ahead(std::make_unique<StimulusReader>(StimulusText{name, impl_->text}, stimulus_signals(manifest()),
                                                       impl_->kernel.options().resolution_fs),
                      name);
}


const std::string &Simulation::stimulus_name() const { return impl_->name; }

std::optional<double> Simulation::stimulus_share_read() const
{
    return impl_->reader ? impl_->reader->share_read() : std::nullopt;
}

void Simulation::push_event(int32_t signal, uint64_t value)
{
    const auto [step, delta] = impl_->next_free();
    push_event(signal, value, step, static_cast<uint32_t>(delta));
}

void Simulation::push_event(int32_t signal, uint64_t value, int64_t step, uint32_t delta)
{
    impl_->push({step, delta, signal, value, 0});
}

void Simulation::add_writer(WaveWriter &writer)
{
    Impl &s = *impl_;
    // The writers' thread starts again with every writer; during a run (an observer adding
    // one) the writers first get every step given so far.
    if (s.wave_thread) {
        s.wave_thread->drain();
        s.wave_thread.reset();
    }
    s.writers.push_back(&writer);
    if (s.feeding)
        s.wave_thread = std::make_unique<WaveThread>(s.writers, s.is_real);
    s.kernel.set_observer(impl_.get());
}

void Simulation::add_observer(StepObserver &observer)
{
    impl_->observers.push_back(&observer);
    impl_->kernel.set_observer(impl_.get());
}

void Simulation::run()
{
    Impl &s = *impl_;
    if (!s.ended) {
        s.started = true;
        try {
            s.feeding_writers([&] { return s.kernel.run(); });
        } catch (const StimulusCancelled &) {
            // A stop request while the stimulus was awaited: the time step in progress may
            // lack events still to come, so it is left out, and the writers hold the steps
            // before it.
            s.kernel.abandon_step();
            s.ended = true;
            flush();
            return;
        }
        // A run to its stop time reached it, even with nothing left to do before it: the
        // writers end there (not where a stop request left it).
        if (s.kernel.options().stop_step && !s.kernel.stopped())
            s.until = std::max(s.until, *s.kernel.options().stop_step);
    }
    finish();
}

void Simulation::finish()
{
    Impl &s = *impl_;
    if (s.ended)
        return;
    s.started = true;
    // A run cut short by a stop request ends at its last finished step, as a full run's file
    // reads up to there: no closing time stamp at the time it was stopped.
    const bool stop_requested = s.kernel.stopped();
    s.kernel.finish();
    s.ended = true;
    const int64_t end = std::max(s.kernel.stats().now_step, s.until);
    // The writers, behind the cycles after keep_writers_behind(), first get every step; one
    // that failed is told no more, and flush() reports it.
    bool writers_failed = false;
    if (s.wave_thread) {
        try {
            s.wave_thread->drain();
        } catch (const WaveError &) {
            writers_failed = true;
        }
    }
    if (!stop_requested && !writers_failed)
        for (WaveWriter *w : s.writers)
            w->finish(end);
    flush();
}

RunResult Simulation::cycles(const RunLimits &limits)
{
    Impl &s = *impl_;
    if (s.ended)
        return {0, RunEnd::done};
    s.started = true;
    if (s.behind && !s.writers.empty())
        s.start_feeding();
    return s.kernel.run(limits);
}

void Simulation::keep_writers_behind() { impl_->behind = true; }

void Simulation::drain_writers()
{
    if (impl_->wave_thread)
        impl_->wave_thread->drain();
}

bool Simulation::run_until(int64_t step)
{
    Impl &s = *impl_;
    try {
        s.feeding_writers([&] {
            if (!s.ended) {
                s.started = true;
                s.kernel.run({.last_step = step, .most = UINT64_MAX, .until = {}});
            }
            return true;
        });
    } catch (const StimulusCancelled &) {  // as in run()
        s.kernel.abandon_step();
        s.ended = true;
        flush();
        return false;
    }
    if (s.ended)
        return false;
    s.until = std::max(s.until, step);
    if (s.kernel.now_step() < step)
        s.kernel.end_step();
    const std::optional<int64_t> next = s.kernel.next_step();
    return next && !s.kernel.stopped() && !(s.kernel.options().stop_step && *next > *s.kernel.options().stop_step);
}

bool Simulation::run_before(int64_t step)
{
    const bool more = step > 0 ? run_until(step - 1) : next_step().has_value();
    if (!impl_->ended)
        impl_->until = std::max(impl_->until, step);
    return more;
}

void Simulation::flush()
{
    std::exception_ptr first;
    if (impl_->wave_thread) {
        try {
            impl_->wave_thread->drain();  // a writer's fault on its thread comes out here
        } catch (const WaveError &) {
            first = std::current_exception();
        }
    }
    for (WaveWriter *w : impl_->writers) {
        try {
            w->flush();
        } catch (const WaveError &) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void Simulation::request_stop() { impl_->stop.store(true, std::memory_order_relaxed); }
bool Simulation::stopped() const { return impl_->kernel.stopped(); }
std::optional<int64_t> Simulation::last_finished_step() const { return impl_->last_step; }
std::optional<int64_t> Simulation::last_activity_step() const
{
    if (impl_->kernel.step_has_changes())
        return impl_->kernel.now_step();
    return impl_->last_step;
}
int64_t Simulation::now_step() const { return std::max(impl_->kernel.now_step(), impl_->until); }
int64_t Simulation::delta() const
{
    const Kernel &k = impl_->kernel;
    return k.now_step() == now_step() ? k.delta() : -1;
}
int64_t Simulation::cycle_step() const { return impl_->kernel.now_step(); }
bool Simulation::step_ended() const { return impl_->kernel.step_ended(); }
std::optional<int64_t> Simulation::next_step() { return impl_->kernel.next_step(); }
const KernelStats &Simulation::stats() const { return impl_->kernel.stats(); }
int32_t Simulation::code(int32_t signal) const { return impl_->kernel.code(signal); }
double Simulation::real(int32_t signal) const { return impl_->kernel.real(signal); }
uint64_t Simulation::value_bits(int32_t signal) const { return impl_->kernel.value_bits(signal); }
bool Simulation::has_event(int32_t signal) const { return impl_->kernel.has_event(signal); }
void Simulation::report_open_step() { impl_->kernel.report_open_step(); }

// ---- simulation_testing.h ----

void set_stimulus_source(Simulation &sim, StimulusSource source, std::string name)
{
    SimulationAccess::impl(sim).use_source(std::move(source), std::move(name));
}

}  // namespace simhost
