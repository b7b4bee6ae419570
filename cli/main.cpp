// simhost: runs a compiled model library on a stimulus file and writes the waveforms asked for. The
// command parses its arguments, runs a Simulation and reports; failure_of() decides the exit
// status of every kind of failure.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "simhost/version.h"

#include "cli/report.h"
#include "cli/usage.h"
#include "kernel/eval.h"
#include "wave/gtkw_writer.h"
#include "common/input_files.h"
#include "kernel/kernel.h"
#include "kernel/model_library.h"
#include "common/quoting.h"
#include "common/sim_time.h"
#include "simulation/simulation.h"
#include "wave/signal_selection.h"
#include "wave/vcd_writer.h"
#include "wave/wave_output.h"

namespace {

using namespace simhost;

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_bad_input = 2;

// A command-line value that is wrong.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line whatever the message quotes (a file name holding a line break or an escape sequence).
void error_line(const std::string &what) { std::fprintf(stderr, "simhost: error: %s\n", printable_text(what).c_str()); }

// What a failure prints and the exit status it gives: bad input (the command line, a
// stimulus, a manifest, a model file, eval operands) 2; a fault of the model, a failed write
// or a fault of simhost itself 1.
struct Failure {
    std::string message;
    int status;
};

template <typename... Kinds>
bool is_one_of(const std::exception &e)
{
    return ((dynamic_cast<const Kinds *>(&e) != nullptr) || ...);
}

Failure failure_of(const std::exception &e)
{
    if (is_one_of<UsageError, ManifestError, ModelLoadError, StimulusError, EvalError, OutputIsInputError, OutputError>(e))
        return {e.what(), exit_bad_input};
    if (is_one_of<ModelFault, WaveError>(e))
        return {e.what(), exit_failed};
    return {std::string("internal fault: ") + e.what(), exit_failed};
}

// ---- SIGINT, SIGTERM and SIGHUP stop a run between two time steps. ----

std::atomic<Simulation *> running{nullptr};
volatile std::sig_atomic_t stop_signal = 0;  // the first one received
// Set while the stimulus is being opened, before any output exists: opening a FIFO waits for
// its writer and is restarted after the handler, so a signal then ends the command at once.
volatile std::sig_atomic_t opening_stimulus = 0;

// The line a signal prints when it ends the command while the stimulus is being opened.
void interrupted_while_opening(int sig)
{
    const char *name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    const char *parts[] = {"simhost: error: interrupted by ", name, " while opening the stimulus\n"};
    for (const char *part : parts)
        if (write(STDERR_FILENO, part, std::strlen(part)) < 0)
            break;
    _exit(128 + sig);
}

extern "C" void on_stop_signal(int sig)
{
    if (opening_stimulus)
        interrupted_while_opening(sig);
    if (stop_signal == SIGINT && sig == SIGINT)
        _exit(128 + SIGINT);  // a second Ctrl-C ends at once
    if (stop_signal == 0)
        stop_signal = sig;
    if (Simulation *sim = running.load())
        sim->request_stop();
    stop_output_writes();  // a reader that takes nothing holds up the stop no longer than a second
}

void catch_stop_signals()
{
    // A closed pipe is a failed write (exit 1, the other waveforms finished), not death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) is a failed write as a full disk is (EFBIG), not death by SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESTART;  // reads and writes go on; the run stops at its next time step
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

const char *signal_name(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

// Descriptors 0 to 2 closed at start would be taken by the first files opened (the VCD would
// receive the error messages): they are opened on /dev/null first.
void open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            _exit(exit_failed);
}

std::string resolve_model(const std::string &given)
{
    if (!given.empty())
        return given;
    const std::string found = default_model_path();
    if (found.empty())
        throw UsageError("no --model given, and the pin-delay model built with simhost is not beside it");
    return found;
}

// The model library with --manifest FILE, or with the manifest beside it.
std::unique_ptr<ModelLibrary> open_model(const std::string &model, const std::string &manifest)
{
    const std::string path = resolve_model(model);
    return manifest.empty() ? std::make_unique<ModelLibrary>(path) : std::make_unique<ModelLibrary>(path, manifest);
}

int64_t parse_resolution(const std::string &text)
{
    const std::optional<int64_t> fs = parse_duration_fs(text);
    if (!fs || !valid_resolution(*fs))
        throw UsageError(bad_resolution_message("--resolution", "\"" + excerpt(text) + "\""));
    return *fs;
}

int64_t parse_stop_time(const std::string &text, int64_t resolution_fs)
{
    const ParsedTime t = parse_time(text);
    if (t.status == ParsedTime::too_large)
        throw UsageError("--stop-time: " + excerpt(text) + " is beyond the 64-bit range of femtoseconds (at most " +
                         format_duration_fs(std::numeric_limits<int64_t>::max()) + ")");
    if (t.status == ParsedTime::inexact)
        throw UsageError("--stop-time: " + excerpt(text) + " is not a whole number of femtoseconds");
    if (t.status != ParsedTime::ok)
        throw UsageError("--stop-time: \"" + excerpt(text) + "\" is not a time (e.g. 100 ns)");
    if (t.fs % resolution_fs != 0)
        throw UsageError("--stop-time: " + excerpt(text) + " is not a multiple of the resolution " + format_duration_fs(resolution_fs));
    return t.fs / resolution_fs;
}

// A whole number from `low` to `high` given to `option`.
int64_t parse_count(const std::string &option, const std::string &text, int64_t low, int64_t high)
{
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < low || v > high)
        throw UsageError(option + ": " + in_quotes(text) + " is not a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high));
    return v;
}

// Redraws the progress line every 256 finished steps (at most four times a second).
class ProgressObserver : public StepObserver {
public:
    ProgressObserver(const Simulation &sim, bool quiet) : sim_(sim), progress(quiet) {}

    void step_finished(int64_t, std::span<const int32_t>) override
    {
        if ((++steps_ & 0xff) == 0)
            progress.update(sim_.stimulus_share_read(), format_steps(sim_.now_step(), sim_.options().resolution_fs),
                            sim_.stats().events);
    }

private:
    const Simulation &sim_;
    uint64_t steps_ = 0;

public:
    cli::Progress progress;
};

// The signals that changed after time 0 (for which every signal is reported), for the save
// file's first screen.
class ChangeObserver : public StepObserver {
public:
    explicit ChangeObserver(size_t signals) : changed(signals, false) {}
    void step_finished(int64_t step, std::span<const int32_t> list) override
    {
        if (step != 0)
            for (int32_t s : list)
                changed[static_cast<size_t>(s)] = true;
    }
    std::vector<bool> changed;
};

struct RunArgs {
    std::string model, manifest, stimulus, vcd, wave, gtkw, stop_time, resolution = format_duration_fs(default_resolution_fs), signals,
                stop_delta;
    std::vector<SignalFilter> filters;
    bool signals_given = false, stop_time_given = false, stop_delta_given = false, no_vcd = false, quiet = false,
         stats = false;
};

std::vector<bool> selection(const Manifest &m, const RunArgs &a)
{
    std::vector<std::string> names;
    for (const ManifestSignal &s : m.signals)
        names.push_back(s.name);
    try {
        return select_signals(names, a.signals_given ? std::optional<std::string_view>(a.signals) : std::nullopt, a.filters);
    } catch (const SelectionError &e) {
        throw UsageError(e.what());  // names the option
    }
}

// A waveform the command line asks for.
struct Planned {
    std::string path;  // "-": standard output
    WaveFormat format;

    std::string what() const { return std::string("the ") + format_name(format); }
};

// What the command line asks of a run, checked before the model is elaborated.
struct RunPlan {
    SimulationOptions options;
    std::vector<bool> selected;
    std::vector<Planned> waves;  // only those asked for: --wave, --vcd
    std::string gtkw_dump;       // the waveform file the save file opens
};

RunPlan plan_run(const RunArgs &a, const Manifest &m)
{
    RunPlan plan;
    plan.options.resolution_fs = parse_resolution(a.resolution);
    if (a.stop_time_given)  // an empty value too: it is refused, not taken for no stop time
        plan.options.stop_step = parse_stop_time(a.stop_time, plan.options.resolution_fs);
    if (a.stop_delta_given)
        plan.options.stop_delta = static_cast<uint32_t>(parse_count("--stop-delta", a.stop_delta, 1, 1 << 30));
    plan.selected = selection(m, a);
    if (!a.wave.empty()) {
        const std::optional<WaveFormat> format = wave_format_of(a.wave);
        if (a.wave == "-" || !format)
            throw UsageError("--wave: " + in_quotes(a.wave) + " does not end in .fst or .vcd, which name the format" +
                             (a.wave == "-" ? " (--vcd - writes a VCD to standard output)" : ""));
        plan.waves.push_back({a.wave, *format});
    }
    if (!a.vcd.empty())
        plan.waves.push_back({a.vcd, WaveFormat::vcd});
    if (!a.gtkw.empty()) {
        for (const Planned &o : plan.waves)
            if (o.path != "-" && plan.gtkw_dump.empty())
                plan.gtkw_dump = o.path;
        if (plan.gtkw_dump.empty())
            throw UsageError("--gtkw: there is no waveform file for it to open (give --wave FILE or --vcd FILE)");
    }
    return plan;
}

// Opens the stimulus; a stop signal meanwhile (a FIFO waiting for its writer) ends the command.
void open_stimulus(Simulation &sim, const std::string &path)
{
    opening_stimulus = 1;
    if (stop_signal != 0)  // received before
        interrupted_while_opening(stop_signal);
    try {
        if (!path.empty())  // a model without inputs needs none
            sim.set_stimulus_file(path);
    } catch (...) {
        opening_stimulus = 0;
        throw;
    }
    opening_stimulus = 0;
}

// The save file is written after the run: refused now if it could not be, without creating it.
void probe_save_file(const std::string &path, const std::string &dump)
{
    try {
        probe_gtkw(path, dump);
    } catch (const OutputError &e) {
        throw UsageError(e.what());
    }
}

// Every input is open: no output may write over one of them, nor over another output. The save
// file, written at the end, is refused now if it could not be written, and not created yet.
void check_outputs(const ModelLibrary &lib, const std::string &stimulus, const RunPlan &plan, const std::string &gtkw,
                   InputFiles &inputs)
{
    inputs.add("the model library", lib.path());
    inputs.add("the manifest", lib.manifest_path());
    if (stimulus == "-")
        inputs.add_fd("the stimulus", STDIN_FILENO, "<stdin>");
    else if (!stimulus.empty())
        inputs.add("the stimulus", stimulus);
    OutputFiles outputs(inputs);
    for (const Planned &o : plan.waves)
        outputs.add(o.what(), o.path);
    if (!gtkw.empty()) {
        outputs.add("the save file", gtkw);
        probe_save_file(gtkw, plan.gtkw_dump);
    }
}

using Waves = std::vector<std::unique_ptr<WaveOutput>>;

// "; the VCD x.vcd is complete up to 10 ns" for each waveform.
std::string waves_hold(const Waves &waves, const Simulation &sim)
{
    std::string s;
    for (const auto &o : waves)
        s += "; " + o->holds(sim.last_finished_step(), sim.options().resolution_fs);
    return s;
}

// The message of a run that `e` stopped: whatever stopped it, the waveforms are written out up
// to the last finished step, and a failed write says so itself (an FST's message names its file).
std::string run_failure(const std::exception &e, const std::string &message, const Waves &waves, const Simulation &sim)
{
    const std::string at = " (at " + format_steps(sim.now_step(), sim.options().resolution_fs) + ")";
    if (dynamic_cast<const VcdError *>(&e)) {
        // The VCD that failed: the one cut back to its last complete step, else the first.
        auto vcd = std::find_if(waves.begin(), waves.end(), [](const auto &o) { return o->cut_back(); });
        if (vcd == waves.end())
            vcd = std::find_if(waves.begin(), waves.end(), [](const auto &o) { return o->format() == WaveFormat::vcd; });
        std::string what = (vcd == waves.end() || (*vcd)->path() == "-" ? std::string("standard output") : (*vcd)->path()) +
                           ": " + message + at;
        if (vcd != waves.end() && (*vcd)->cut_back())
            what += "; " + (*vcd)->holds(sim.last_finished_step(), sim.options().resolution_fs);
        return what;
    }
    if (dynamic_cast<const WaveError *>(&e))
        return message + at;
    std::string what = message;
    for (const auto &o : waves) {
        try {
            o->writer().flush();
            what += "; " + o->holds(sim.last_finished_step(), sim.options().resolution_fs);
        } catch (const WaveError &w) {
            what += "; and the " + o->name() + " could not be written: " + w.what();
        }
    }
    return what;
}

// Runs the simulation to its end, a stop signal or a failure, which is reported: the exit status.
int simulate(Simulation &sim, const Waves &waves, ProgressObserver &progress)
{
    try {
        running.store(&sim);
        if (stop_signal != 0)
            sim.request_stop();
        sim.run();
        running.store(nullptr);
        progress.progress.clear();
        if (sim.stopped() && stop_signal != 0) {
            error_line(std::string("interrupted by ") + signal_name(stop_signal) + " at " +
                       format_steps(sim.now_step(), sim.options().resolution_fs) + waves_hold(waves, sim));
            return 128 + stop_signal;
        }
        return exit_ok;
    } catch (const std::exception &e) {
        running.store(nullptr);
        progress.progress.clear();
        const Failure f = failure_of(e);
        const std::string what = run_failure(e, f.message, waves, sim);
        // Stopped by a signal while a waveform could not be written (a pipe nobody reads).
        const bool interrupted = stop_signal != 0 && dynamic_cast<const WaveError *>(&e);
        error_line(interrupted ? std::string("interrupted by ") + signal_name(stop_signal) + "; " + what : what);
        return interrupted ? 128 + stop_signal : f.status;
    }
}

// "simhost: simulated 120 ns: 5 time steps, ...; VCD a.vcd" on `report`. A run that wrote no
// waveform says once how to get one.
void print_summary(std::FILE *report, const Simulation &sim, const Waves &waves, const std::string &gtkw, double seconds)
{
    const KernelStats &st = sim.stats();
    const SimulationOptions &options = sim.options();
    const int64_t last = sim.last_finished_step().value_or(0);
    std::string went = format_steps(st.now_step, options.resolution_fs);
    if (options.stop_step)
        went = "to " + format_steps(std::max(*options.stop_step, st.now_step), options.resolution_fs) +
               " (--stop-time), last activity at " + format_steps(last, options.resolution_fs);
    std::string files;
    for (const auto &o : waves)
        files += (files.empty() ? "; " : ", ") + o->name();
    if (!gtkw.empty())
        files += (files.empty() ? "; " : ", ") + std::string("save file ") + gtkw;
    if (waves.empty())
        files = "; no waveform written (--wave FILE.fst or --vcd FILE writes one)";
    std::fprintf(report, "simhost: simulated %s: %s, %s, %s, %s, %.3f s wall%s%s\n", went.c_str(),
                 cli::count(st.time_steps, "time step", "time steps").c_str(),
                 cli::count(st.cycles, "delta cycle", "delta cycles").c_str(), cli::count(st.events, "event", "events").c_str(),
                 cli::count(st.transactions, "transaction", "transactions").c_str(), seconds,
                 st.ac_messages ? (", " + cli::count(st.ac_messages, "AC runtime message", "AC runtime messages")).c_str() : "",
                 printable_text(files).c_str());
}

// The save file, written once the run has ended: up to the stop time after a run that
// reached it, else to the last finished step. False (reported) when it could not be written.
bool write_save_file(const std::string &path, const RunPlan &plan, const Manifest &m, const Simulation &sim,
                     const ChangeObserver &changes, bool succeeded)
{
    const std::optional<int64_t> last = sim.last_finished_step();
    const int64_t end = succeeded && plan.options.stop_step ? std::max(*plan.options.stop_step, last.value_or(0))
                                                            : last.value_or(0);
    try {
        write_gtkw(path, plan.gtkw_dump, m, plan.selected, static_cast<uint64_t>(end), changes.changed);
        return true;
    } catch (const WaveError &e) {
        error_line(e.what());
        return false;
    }
}

// Closes every waveform (an FST is renamed into place): `status`, or exit 1 when a close
// failed after a run that had succeeded (reported).
int close_waves(const Waves &waves, int status)
{
    for (const auto &o : waves) {
        try {
            o->close();
        } catch (const WaveError &e) {
            if (status == exit_ok) {
                error_line(e.what());
                status = exit_failed;
            }
        }
    }
    return status;
}

int run(const RunArgs &a)
{
    const std::unique_ptr<ModelLibrary> model = open_model(a.model, a.manifest);
    const ModelLibrary &lib = *model;
    const Manifest &m = lib.manifest();
    if (a.stimulus.empty() && std::any_of(m.signals.begin(), m.signals.end(),
                                          [](const ManifestSignal &s) { return s.mode == PortMode::in; }))
        throw UsageError("run: --stimulus FILE is required (- reads standard input)");  // a model with inputs
    const RunPlan plan = plan_run(a, m);
    Simulation sim(lib, plan.options);
    open_stimulus(sim, a.stimulus);
    InputFiles inputs;
    check_outputs(lib, a.stimulus, plan, a.gtkw, inputs);

    // Every waveform is opened before any is written: a run that cannot start leaves every
    // existing file as it was.
    const std::vector<WaveSignal> signals = wave_signals(m, plan.selected);
    Waves waves;
    for (const Planned &o : plan.waves)
        waves.push_back(std::make_unique<WaveOutput>(o.path, o.format, o.what(), inputs, m.model,
                                                     plan.options.resolution_fs, signals));
    bool to_stdout = false;
    for (const auto &o : waves) {
        o->begin();
        sim.add_writer(o->writer());
        to_stdout = to_stdout || o->path() == "-";
    }
    std::FILE *report = to_stdout ? stderr : stdout;

    ProgressObserver progress(sim, a.quiet);
    sim.add_observer(progress);
    ChangeObserver changes(m.signals.size());
    if (!a.gtkw.empty())
        sim.add_observer(changes);
    int status = simulate(sim, waves, progress);
    if (!a.gtkw.empty() && !write_save_file(a.gtkw, plan, m, sim, changes, status == exit_ok))
        status = exit_failed;
    if (status == exit_ok && !a.quiet)
        print_summary(report, sim, waves, a.gtkw, progress.progress.seconds());
    if (status == exit_ok && a.stats)
        std::fprintf(report, "%s\n",
                     cli::stats_line(progress.progress.seconds(), sim.stats().events, sim.stats().transactions).c_str());
    return close_waves(waves, status);
}

std::string initial_text(const ManifestSignal &s)
{
    if (s.type == SignalType::std_ulogic)
        return std::string("'") + std_ulogic_chars[s.initial] + "'";
    return format_real(std::bit_cast<double>(s.initial));
}

int info(const std::string &model, const std::string &manifest)
{
    const std::unique_ptr<ModelLibrary> opened = open_model(model, manifest);
    const ModelLibrary &lib = *opened;
    const Manifest &m = lib.manifest();
    const model_descriptor &d = lib.descriptor();
    Kernel k(d, m);
    k.elaborate();

    std::printf("model %s\n  library  %s\n  manifest %s\n", m.model.c_str(), lib.path().c_str(),
                lib.manifest_path().c_str());
    const struct {
        const char *what;
        const void *address;
    } slots[] = {{"elaboration function", reinterpret_cast<const void *>(d.elaborate)},
                 {"", d.slot_1},
                 {"real subprograms", d.real_subprograms},
                 {"AC subprograms", d.ac_subprograms},
                 {"", d.slot_4},
                 {"", d.slot_5}};
    std::printf("descriptor elab_funcs\n");
    for (int i = 0; i < 6; ++i)
        std::printf("  slot %d  %-22s %s\n", i, slots[i].what,
                    slots[i].address ? lib.describe_address(slots[i].address).c_str() : "NULL");
    for (size_t i = 0; i < m.subprograms.size(); ++i) {
        const ManifestSubprogram &s = m.subprograms[i];
        std::string params;
        for (ValueKind p : s.parameters)
            params += std::string(params.empty() ? "" : ", ") + to_string(p);
        std::printf("  subprogram %zu  %s(%s) return %s%s\n", i, s.name.c_str(), params.c_str(), to_string(s.returns),
                    s.ac ? ", AC version in slot 3" : "");
    }
    std::printf("instance block: %zu bytes (phase %d)\n", k.instance_block_size(), m.instance_phase);
    for (int32_t p = 1; p <= k.process_count(); ++p) {
        const ManifestProcess &decl = m.processes[static_cast<size_t>(p - 1)];
        const std::vector<int32_t> drivers = k.driver_signals(p);
        const std::vector<int32_t> wakes = k.sensitivity(p);
        std::string blocks;
        for (int32_t b : decl.variable_blocks)
            blocks += std::string(blocks.empty() ? "" : ", ") + std::to_string(b) + " bytes";
        std::printf("process %d %s (phase %d): body %s, %zu drivers, %zu sensitivity slots%s%s\n", p, decl.name.c_str(),
                    decl.phase, lib.describe_address(reinterpret_cast<const void *>(k.process(p)->body)).c_str(),
                    drivers.size(), wakes.size(), blocks.empty() ? "" : ", variable blocks: ", blocks.c_str());
        for (size_t i = 0; i < drivers.size(); ++i)
            std::printf("  driver %zu -> %s\n", i, m.signals[drivers[i]].name.c_str());
        std::string sens;
        for (int32_t s : wakes)
            sens += std::string(sens.empty() ? "" : ", ") + m.signals[s].name;
        std::printf("  sensitivity: %s\n", sens.c_str());
    }
    std::printf("signals\n");
    for (size_t i = 0; i < m.signals.size(); ++i) {
        const ManifestSignal &s = m.signals[i];
        std::printf("  %2zu  %-14s %-10s %-8s %s\n", i, s.name.c_str(), to_string(s.type), to_string(s.mode),
                    initial_text(s).c_str());
    }
    return exit_ok;
}

int eval(const std::string &model, const std::string &manifest, bool ac, const std::string &index_text,
         const std::vector<std::string> &args)
{
    const std::unique_ptr<ModelLibrary> opened = open_model(model, manifest);
    const ModelLibrary &lib = *opened;
    const Manifest &m = lib.manifest();
    // The number as written, not as a 64-bit integer would hold it.
    const size_t n = m.subprograms.size();
    uint64_t index = 0;
    const char *const text_end = index_text.data() + index_text.size();
    const auto [end, ec] = std::from_chars(index_text.data(), text_end, index);
    if (index_text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) || end != text_end)
        throw UsageError("--subprogram: \"" + excerpt(index_text) + "\" is not a subprogram number");
    if (ec == std::errc::result_out_of_range || index >= n)
        throw UsageError("--subprogram " + excerpt(index_text) + ": " + m.model + " has " +
                         cli::count(n, "subprogram", "subprograms") +
                         (n == 0 ? "" : n == 1 ? ", numbered 0" : ", numbered 0 to " + std::to_string(n - 1)));
    const ManifestSubprogram &sub = m.subprograms[static_cast<size_t>(index)];
    if (ac && (!sub.ac || !lib.descriptor().ac_subprograms))
        throw UsageError("--ac: subprogram " + std::to_string(index) + " (" + sub.name + ") has no AC version");
    const void *table = ac ? lib.descriptor().ac_subprograms : lib.descriptor().real_subprograms;
    if (!table)
        throw UsageError(m.model + " has no real subprogram table (slot 2 is NULL)");
    lib.subprogram_entry(ac, static_cast<size_t>(index));  // code of the library, or ModelLoadError
    const EvalOperands operands = parse_eval_operands(args, sub, ac);

    Kernel k(lib.descriptor(), m);
    std::string result;
    k.call_model([&] {
        result = ac ? call_ac_subprogram(table, static_cast<size_t>(index), sub, operands.complex)
                    : call_real_subprogram(table, static_cast<size_t>(index), sub, operands.real);
    });
    std::printf("%s\n", result.c_str());
    return exit_ok;
}

// `simhost --stop-time 100ns run ...`: an option of a command given before it. Options follow
// the command they belong to; say so, and where this one goes.
void refuse_option_before_command(int argc, char **argv, std::initializer_list<const CLI::App *> commands)
{
    const std::string arg = argv[1];
    const std::string option = arg.substr(0, arg.find('='));
    if (option == "-h" || option == "--help" || option == "--version")
        return;
    const CLI::App *named = nullptr;  // the command the line gives later
    for (int i = 2; i < argc && !named; ++i)
        for (const CLI::App *c : commands)
            if (c->get_name() == argv[i])
                named = c;
    std::vector<std::string> owners;
    for (const CLI::App *c : commands)
        if (c->get_option_no_throw(option) != nullptr)
            owners.push_back(c->get_name());
    if (owners.empty())
        throw UsageError("unknown option " + excerpt(arg) + " for simhost (a command comes first: run, info or eval; see simhost --help)");
    const bool of_named = named && named->get_option_no_throw(option) != nullptr;
    const std::string where = of_named ? named->get_name() : owners.front();
    throw UsageError(excerpt(option) + " is an option of simhost " + where + " and goes after the command: simhost " + where + " " +
                     excerpt(option) + " ... (see simhost " + where + " --help)");
}

// What was printed must have reached standard output (not so on a full disk, > /dev/full): a
// success becomes exit 1 when it did not. A failure has been reported already (a VCD on
// standard output names it), in one line.
int checked_stdout(int status)
{
    errno = 0;
    const bool flush_failed = std::fflush(stdout) != 0;
    const int error = errno;
    if (status != exit_ok || (!flush_failed && !std::ferror(stdout)))
        return status;
    error_line(std::string("standard output: write error") +
               (flush_failed && error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    return exit_failed;
}

}  // namespace

int main(int argc, char **argv)
{
    open_standard_descriptors();
    CLI::App app{"simhost: simulates a compiled VHDL-AMS model library on a stimulus file and writes its waveform\n"
                 "(VCD or FST). Exit status: 0 success, 2 bad input or usage, 1 the simulation failed.",
                 "simhost"};
    app.set_version_flag("--version", SIMHOST_VERSION_LINE("simhost"));
    app.require_subcommand(0, 1);

    RunArgs run_args;
    std::vector<std::string> includes, excludes;
    CLI::App *run_cmd = app.add_subcommand("run", "Simulate until the stimulus is used up and nothing is pending");
    run_cmd->set_version_flag("--version", SIMHOST_VERSION_LINE("simhost"));  // after the command too
    run_cmd->add_option("--model", run_args.model, "Model library (default: the pin-delay model built with simhost)")
        ->option_text("LIB");
    run_cmd->add_option("--manifest", run_args.manifest, "The model's manifest (default: NAME.json beside libNAME.so)")
        ->option_text("FILE");
    run_cmd->add_option("--stimulus", run_args.stimulus,
                        "Stimulus file, - for standard input: <time> <unit> [+<delta>] <signal> <value> a line, "
                        "or the binary form, told by its first bytes (none: the inputs keep their initial values)")
        ->option_text("FILE");
    run_cmd->add_option("--vcd", run_args.vcd, "VCD to write, - for standard output (default: no waveform)")
        ->option_text("FILE");
    run_cmd->add_option("--wave", run_args.wave, "Waveform to write, in the format its extension names: .fst or .vcd")
        ->option_text("FILE");
    run_cmd->add_flag("--no-vcd", run_args.no_vcd, "Write no VCD (the default; kept for older scripts)");
    run_cmd->add_option("--gtkw", run_args.gtkw, "GTKWave save file for the waveform: signals grouped, reals analog")
        ->option_text("FILE");
    run_cmd->add_option("--stop-time", run_args.stop_time, "Last time simulated, e.g. \"1 us\"; the waveform ends there")
        ->option_text("TIME");
    run_cmd->add_option("--resolution", run_args.resolution,
                        "Host time step, a power of ten (default " + format_duration_fs(default_resolution_fs) +
                            "), e.g. \"1 ps\"")
        ->option_text("TIME");
    run_cmd->add_option("--signals", run_args.signals, "Signals in the waveform: names or globs, comma-separated (default: all)")
        ->option_text("LIST");
    run_cmd->add_option("--include", includes, "Add the signals matching GLOB (repeatable; in order with --exclude)")
        ->option_text("GLOB");
    run_cmd->add_option("--exclude", excludes, "Leave out the signals matching GLOB (repeatable)")->option_text("GLOB");
    run_cmd->add_option("--stop-delta", run_args.stop_delta,
                        "Most delta cycles at one time (default " + std::to_string(default_stop_delta) + ")")
        ->option_text("N");
    run_cmd->add_flag("--quiet,-q", run_args.quiet, "No progress line and no summary");
    run_cmd->add_flag("--stats", run_args.stats, "Also print wall and CPU time, events per second and peak memory");

    std::string info_model, info_manifest;
    CLI::App *info_cmd = app.add_subcommand("info", "Elaborate and show descriptor, processes, drivers and signals");
    info_cmd->set_version_flag("--version", SIMHOST_VERSION_LINE("simhost"));  // after the command too
    info_cmd->add_option("--model", info_model, "Model library (default: the pin-delay model built with simhost)")
        ->option_text("LIB");
    info_cmd->add_option("--manifest", info_manifest, "The model's manifest (default: NAME.json beside libNAME.so)")
        ->option_text("FILE");

    std::string eval_model, eval_manifest, eval_index;
    bool eval_ac = false;
    std::vector<std::string> eval_args;
    CLI::App *eval_cmd = app.add_subcommand("eval", "Call model subprogram N and print its result");
    eval_cmd->set_version_flag("--version", SIMHOST_VERSION_LINE("simhost"));  // after the command too
    eval_cmd->add_option("--model", eval_model, "Model library (default: the pin-delay model built with simhost)")
        ->option_text("LIB");
    eval_cmd->add_option("--manifest", eval_manifest, "The model's manifest (default: NAME.json beside libNAME.so)")
        ->option_text("FILE");
    eval_cmd->add_flag("--ac", eval_ac, "Call the AC version; complex operands are written re,im");
    eval_cmd->add_option("--subprogram", eval_index, "Entry N of the subprogram table")->option_text("N");
    eval_cmd->add_option("operands", eval_args, "The operands (reals, or re,im with --ac); -- before the first of them when one is -inf, -nan or -.5")
        ->option_text("OPERANDS...");

    int status;
    try {
        // A command first: CLI11 would take an unknown one for an extra argument.
        if (argc < 2)
            throw UsageError("a command is required: run, info or eval (see simhost --help)");
        const std::string command = argv[1];
        if (command.rfind("-", 0) != 0 && command != "run" && command != "info" && command != "eval")
            throw UsageError("unknown command '" + excerpt(command) + "' (expected run, info or eval; see simhost --help)");
        if (command.rfind("-", 0) == 0)
            refuse_option_before_command(argc, argv, {run_cmd, info_cmd, eval_cmd});
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp &e) {
            return checked_stdout(app.exit(e) == 0 ? exit_ok : exit_bad_input);
        } catch (const CLI::CallForAllHelp &e) {
            return checked_stdout(app.exit(e) == 0 ? exit_ok : exit_bad_input);
        } catch (const CLI::CallForVersion &e) {
            return checked_stdout(app.exit(e) == 0 ? exit_ok : exit_bad_input);
        } catch (const CLI::ParseError &e) {
            const CLI::App *in = *run_cmd ? run_cmd : *info_cmd ? info_cmd : *eval_cmd ? eval_cmd : &app;
            throw UsageError(cli::usage_error(*in, e));
        }
        if (!*run_cmd && !*info_cmd && !*eval_cmd)
            throw UsageError("a command is required: run, info or eval (see simhost --help)");

        // A file option given an empty name (an unset shell variable) is not left out silently.
        for (const CLI::App *cmd : {run_cmd, info_cmd, eval_cmd})
            for (const char *option : {"--model", "--manifest", "--stimulus", "--vcd", "--wave", "--gtkw"})
                if (const CLI::Option *o = cmd->get_option_no_throw(option);
                    o && o->count() > 0 && !o->results().empty() && o->results().front().empty())
                    throw UsageError(std::string(option) + ": the file name is empty");
        if (*run_cmd) {
            catch_stop_signals();  // info and eval end as a signal ends them by default
            if (run_args.no_vcd && !run_args.vcd.empty())
                throw UsageError("--no-vcd and --vcd cannot be given together");
            run_args.signals_given = run_cmd->count("--signals") > 0;
            run_args.stop_time_given = run_cmd->count("--stop-time") > 0;
            run_args.stop_delta_given = run_cmd->count("--stop-delta") > 0;
            // --include and --exclude apply in the order given on the command line.
            size_t inc = 0, exc = 0;
            for (int i = 2; i < argc; ++i) {
                const std::string_view arg = argv[i];
                if ((arg == "--include" || arg.rfind("--include=", 0) == 0) && inc < includes.size())
                    run_args.filters.push_back({true, includes[inc++]});
                else if ((arg == "--exclude" || arg.rfind("--exclude=", 0) == 0) && exc < excludes.size())
                    run_args.filters.push_back({false, excludes[exc++]});
                if (arg == "--include" || arg == "--exclude" || arg == "--signals" || arg == "--stimulus")
                    ++i;  // its value is not an option
            }
            status = run(run_args);
        } else if (*info_cmd) {
            status = info(info_model, info_manifest);
        } else {
            if (eval_index.empty())
                throw UsageError("eval: --subprogram N is required");
            status = eval(eval_model, eval_manifest, eval_ac, eval_index, eval_args);
        }
    } catch (const std::exception &e) {
        const Failure f = failure_of(e);
        error_line(f.message);
        status = f.status;
    }
    return checked_stdout(status);
}
