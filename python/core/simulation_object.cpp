#include "simulation_object.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "common/input_files.h"
#include "common/sim_time.h"
#include "stimulus/stimulus_reader.h"
#include "wave/signal_selection.h"
#include "wave/vcd_writer.h"
#include "wave/wave_output.h"
#include "errors.h"

namespace simhost_python {

using namespace simhost;
namespace fs = std::filesystem;

namespace {

SimulationObject *live = nullptr;  // the host interface serves one kernel per process

// What get() returns for the nine std_ulogic codes: one-character strings made once and kept
// for the life of the process (a static py::str would be released after the interpreter is
// gone); the package puts its Logic values here at import.
PyObject **make_plain_chars()
{
    static PyObject *made[9];
    for (int i = 0; i < 9; ++i)
        made[i] = PyUnicode_FromOrdinal(static_cast<unsigned char>(std_ulogic_chars[i]));
    return made;
}
PyObject **const logic_values = make_plain_chars();

// This process's id, taken again in a forked child: every call checks that the simulation is
// its own process's, and getpid() is a system call.
// (Were the fork handler not registered, each call asks.)
pid_t this_pid = 0;
bool pid_followed = false;
void refresh_pid() { this_pid = getpid(); }
pid_t current_pid() { return pid_followed ? this_pid : getpid(); }

// Cycles run holding the interpreter lock before a run lets other threads go, and between two
// looks at pending signals (Ctrl-C) after that.
constexpr uint64_t cycles_with_lock = 1024;
constexpr uint64_t cycles_between_signal_checks = 16384;

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}


// The directory of this extension module's file.
fs::path module_dir()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void *>(&module_dir), &info) || !info.dli_fname)
        return {};
    return fs::path(info.dli_fname).parent_path();
}

}  // namespace

std::string default_model()
{
    std::error_code ec;
    const fs::path dir = module_dir();
    for (const char *rel : {SIMHOST_MODULE_MODEL_BUILD, SIMHOST_MODULE_MODEL_INSTALLED}) {
        const fs::path candidate = (dir / rel).lexically_normal();
        if (fs::is_regular_file(candidate, ec))
            return candidate.string();
    }
    return "";
}

std::string text_of(py::handle h)
{
    // repr() is ASCII-safe for a str (a lone surrogate shows as \ud800), not for every object.
    return excerpt(str_text(py::repr(h)));
}

std::string str_text(py::handle s)
{
    Py_ssize_t n = 0;
    if (const char *utf8 = PyUnicode_AsUTF8AndSize(s.ptr(), &n))
        return std::string(utf8, static_cast<size_t>(n));
    PyErr_Clear();
    const py::object escaped =
        py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(s.ptr(), "utf-8", "backslashreplace"));
    if (!escaped)
        throw py::error_already_set();
    return std::string(PyBytes_AS_STRING(escaped.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(escaped.ptr())));
}

int64_t whole_number(py::handle v, const char *what, int64_t low, int64_t high)
{
    if (!PyIndex_Check(v.ptr()) || PyBool_Check(v.ptr()))
        throw ArgumentError(std::string(what) + ": expected a whole number, not " + text_of(v));
    const py::object n = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
    if (!n)
        throw py::error_already_set();
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    if (overflow || x < low || x > high)
        throw StimulusError(std::string(what) + ": " + text_of(n) + " is not a whole number from " +
                            std::to_string(low) + " to " + std::to_string(high));
    return x;
}

std::optional<std::string> path_arg(py::handle path)
{
    if (path.is_none())
        return std::nullopt;
    if (!py::isinstance<py::str>(path) && !PyObject_HasAttrString(path.ptr(), "__fspath__"))
        throw ArgumentError("expected a file name (str or os.PathLike), not " + text_of(path));
    const py::object name = py::module_::import("os").attr("fspath")(path);
    if (!py::isinstance<py::str>(name))
        throw ArgumentError("expected a file name as text, not " + text_of(name));
    if (py::len(name) == 0)
        throw ArgumentError("expected a file name, not an empty one");
    // As os.fsencode: a name read from the file system with undecodable bytes gets them back.
    const py::object bytes = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(name.ptr()));
    if (!bytes) {
        PyErr_Clear();
        throw ArgumentError("the file name " + text_of(name) + " cannot be encoded for the file system");
    }
    return std::string(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

std::string required_path(py::handle path, const char *what)
{
    if (path.is_none())
        throw ArgumentError(std::string(what) + ": expected a file name (str or os.PathLike), not None");
    return *path_arg(path);
}

namespace {

const char *const time_expected =
    " (expected a time such as \"10 ns\", \"1.5 ns\", (1.5, \"ns\") or an integer of femtoseconds)";

}  // namespace

int64_t time_fs(py::handle time, const std::string &what)
{
    std::string text;
    if (py::isinstance<py::str>(time)) {
        text = str_text(time);
    } else if (py::isinstance<py::tuple>(time) && py::len(time) == 2 && py::isinstance<py::str>(time[py::int_(1)])) {
        // (value, unit): the value's decimal digits before the unit; a float by its shortest
        // repr, written out without an exponent.
        const py::object value = time[py::int_(0)];
        const std::string unit = str_text(time[py::int_(1)]);
        std::string digits;
        if (PyFloat_Check(value.ptr()))
            digits = py::str(py::module_::import("decimal").attr("Decimal")(py::repr(value)).attr("__format__")("f"));
        else if (PyIndex_Check(value.ptr()) && !PyBool_Check(value.ptr()))
            digits = py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())));
        else
            throw StimulusError(what + ": bad time " + text_of(time) + time_expected);
        text = digits + " " + unit;
    } else if (PyIndex_Check(time.ptr()) && !PyBool_Check(time.ptr())) {
        const py::object v = py::reinterpret_steal<py::object>(PyNumber_Index(time.ptr()));
        if (!v)
            throw py::error_already_set();
        int overflow = 0;
        const long long fs = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
        if (overflow || fs < 0)
            throw StimulusError(what + ": time " + text_of(v) + " fs is out of range" + time_expected);
        return fs;
    } else {
        throw StimulusError(what + ": bad time " + text_of(time) + time_expected);
    }
    const ParsedTime t = parse_time(text);  // the one grammar of times (common/sim_time.h)
    if (t.status == ParsedTime::ok)
        return t.fs;
    if (t.status == ParsedTime::inexact)
        throw StimulusError(what + ": time " + in_quotes(text) + " is not a whole number of femtoseconds");
    if (t.status == ParsedTime::too_large)
        throw StimulusError(what + ": time " + in_quotes(text) + " is beyond 64 bits of femtoseconds");
    throw StimulusError(what + ": bad time " + in_quotes(text) + time_expected);
}

// ---- Trace, Recording. ----

Recording::Recording(const Simulation &sim, const std::vector<int32_t> &signals,
                     const std::optional<std::thread::id> &running_in)
    : sim_(&sim), running_in_(&running_in), resolution_fs_(sim.options().resolution_fs), slot_(sim.manifest().signals.size(), -1),
      signals_(signals)
{
    const Manifest &m = sim.manifest();
    const int64_t now_fs = sim.now_step() * resolution_fs_;
    for (int32_t s : signals) {
        slot_[static_cast<size_t>(s)] = static_cast<int32_t>(traces_.size());
        Trace t;
        t.name = m.signals[static_cast<size_t>(s)].name;
        t.real = m.signals[static_cast<size_t>(s)].type == SignalType::real;
        t.append(now_fs, sim.value_bits(s));
        traces_.push_back(std::move(t));
    }
}

void Recording::step_finished(int64_t step, std::span<const int32_t> changed)
{
    const int64_t t = step * resolution_fs_;
    for (int32_t s : changed)
        if (const int32_t slot = slot_[static_cast<size_t>(s)]; slot >= 0)
            traces_[static_cast<size_t>(slot)].append(t, sim_->value_bits(s));
}

Trace Recording::snapshot(int32_t signal) const
{
    refuse_while_running();
    Trace t = traces_[static_cast<size_t>(slot_[static_cast<size_t>(signal)])];
    // The open time step: the value it holds so far.
    if (sim_)
        t.append(sim_->cycle_step() * resolution_fs_, sim_->value_bits(signal));
    return t;
}

py::tuple Recording::key(int32_t signal) const
{
    refuse_while_running();
    const Trace &t = traces_[static_cast<size_t>(slot_[static_cast<size_t>(signal)])];
    if (!sim_)
        return py::make_tuple(t.revision);
    // The open time step adds its value at its time when that differs from the last one.
    const uint64_t bits = sim_->value_bits(signal);
    return py::make_tuple(t.revision, bits, bits == t.last_bits() ? -1 : sim_->cycle_step());
}

std::vector<std::string> Recording::names() const
{
    std::vector<std::string> out;
    for (const Trace &t : traces_)
        out.push_back(t.name);
    return out;
}

int32_t Recording::find(const std::string &name) const
{
    const std::string key = lower(name);
    for (size_t i = 0; i < traces_.size(); ++i)
        if (lower(traces_[i].name) == key)
            return signals_[i];
    return -1;
}

void Recording::refuse_while_running() const
{
    if (running_in_ && *running_in_ && **running_in_ != std::this_thread::get_id())
        throw UsageError("Recording: the simulation is running in another thread");
}

size_t Recording::bytes() const
{
    refuse_while_running();
    size_t n = 0;
    for (const Trace &t : traces_)
        n += t.bytes();
    return n;
}

// A run in progress: the simulation is not to be touched from another thread meanwhile, and
// no run starts inside another (from an on_change callback).
class SimulationObject::Busy {
public:
    Busy(SimulationObject &o, const char *what) : o_(o)
    {
        if (o.running_in_)
            throw UsageError(std::string(what) + ": the simulation is already running" +
                             (*o.running_in_ == std::this_thread::get_id() ? " (a run cannot start in an on_change callback)"
                                                                            : " in another thread"));
        o.running_in_ = std::this_thread::get_id();
    }
    ~Busy() { o_.running_in_.reset(); }

private:
    SimulationObject &o_;
};

// ---- SimulationObject. ----

SimulationObject::SimulationObject(std::optional<std::string> model, std::optional<std::string> manifest,
                                   py::handle resolution, py::handle stop_delta_arg, py::handle stop_time)
{
    if (live && !live->inherited())
        throw UsageError("Simulation: another Simulation is open in this process (one per process, from any thread): "
                         "close() it or leave its with block first");
    if (live)
        live->abandon();  // the parent's, in a forked child
    if (!pid_followed) {
        refresh_pid();
        pid_followed = pthread_atfork(nullptr, nullptr, refresh_pid) == 0;
    }
    owner_pid_ = current_pid();
    model_path_ = model ? *model : default_model();
    if (model_path_.empty())
        throw ModelLoadError("Simulation: no model given, and the pin-delay model built with the simhost module is not "
                             "beside it");
    lib_ = manifest ? std::make_unique<ModelLibrary>(model_path_, *manifest) : std::make_unique<ModelLibrary>(model_path_);
    SimulationOptions options;
    if (!resolution.is_none()) {
        const int64_t fs = steps(resolution, "resolution");
        if (!valid_resolution(fs))
            throw StimulusError(bad_resolution_message("resolution", format_duration_fs(fs)));
        options.resolution_fs = fs;
    }
    options.stop_delta = static_cast<uint32_t>(whole_number(stop_delta_arg, "stop_delta", 1, 1 << 30));
    resolution_fs_ = options.resolution_fs;
    if (!stop_time.is_none())
        options.stop_step = stop_step_ = steps(stop_time, "stop_time");
    sim_ = std::make_unique<Simulation>(*lib_, options);
    // The waveform is written on its own thread, as by the command, across the many short
    // runs of a testbench: the writers catch up only when needed (a fault, close, a fork).
    sim_->keep_writers_behind();
    for (const ManifestSignal &s : lib_->manifest().signals) {
        by_lower_name_.emplace(lower(s.name), static_cast<int32_t>(names_.size()));
        names_.push_back(s.name);
    }
    live = this;
}

SimulationObject::~SimulationObject()
{
    try {
        close();
    } catch (const std::exception &) {
        // A failed write at garbage collection has no one to tell; close() reports it.
    }
    if (live == this)
        live = nullptr;
}

void SimulationObject::usable(const char *what) const
{
    if (inherited())
        throw UsageError(std::string(what) + ": this Simulation is its parent process's (pid " +
                         std::to_string(owner_pid_) + "); a forked child opens a Simulation of its own");
    if (!unusable_.empty()) {
        const std::string msg = std::string(what) + ": this Simulation stopped on a fault and cannot go on: " + unusable_;
        if (fault_is_stimulus_)
            throw StimulusError(msg);
        throw ModelFault(msg);
    }
    if (!sim_)
        throw UsageError(std::string(what) + ": the Simulation is closed");
    if (running_in_ && *running_in_ != std::this_thread::get_id())
        throw UsageError(std::string(what) + ": the simulation is running in another thread");
}

void SimulationObject::blocking_run(const char *what) const
{
    usable(what);
    if (testbench_)
        throw UsageError(std::string(what) + ": a coroutine testbench is running (run_test), and its tasks' triggers "
                                             "run the simulation: await a Timer or an edge instead");
}

bool SimulationObject::inherited() const { return owner_pid_ != current_pid(); }

// The child has none of the parent's threads (the waveform and stimulus threads: joining them
// would hang or fail), and the waveform files are the parent's, at offsets the two share:
// nothing is written, flushed or closed, and the memory is left where it is.
void SimulationObject::abandon()
{
    for (const auto &w : recordings_)
        if (const auto r = w.lock())
            r->detach();
    recordings_.clear();
    for (auto &w : waves_)
        static_cast<void>(w.release());
    waves_.clear();
    static_cast<void>(sim_.release());
    static_cast<void>(lib_.release());
    watchers_.clear();
    if (live == this)
        live = nullptr;
}

void SimulationObject::release(bool finish)
{
    if (inherited())
        return abandon();
    std::exception_ptr first;
    const auto attempt = [&](auto &&f) {
        try {
            f();
        } catch (const std::exception &) {
            if (!first)
                first = std::current_exception();
        }
    };
    if (sim_ && finish) {
        // A waveform that fails as the writers catch up at the end says, as one that fails
        // during a run does, what each file holds.
        try {
            sim_->finish();
        } catch (const WaveError &e) {
            first = std::make_exception_ptr(WaveError(with_what_waves_hold(e)));
        } catch (const std::exception &) {
            first = std::current_exception();
        }
        if (!first)
            final_stats_ = stats();
    }
    for (const auto &w : recordings_)
        if (const auto r = w.lock())
            r->detach();
    recordings_.clear();
    for (auto &w : waves_)
        attempt([&] { w->close(); });
    waves_.clear();
    sim_.reset();
    lib_.reset();
    watchers_.clear();
    if (live == this)
        live = nullptr;
    if (first)
        std::rethrow_exception(first);
}

void SimulationObject::close()
{
    if (!sim_)
        return;
    if (inherited())
        return abandon();
    if (running_in_)
        throw UsageError("close: the simulation is running");
    if (testbench_)
        throw UsageError("close: a coroutine testbench is running (run_test): close the Simulation after it");
    release(true);
}

std::string SimulationObject::with_what_waves_hold(const std::exception &e) const
{
    std::string msg = e.what();
    if (dynamic_cast<const VcdError *>(&e)) {
        // As simhost run says it: the VCD that failed (the one cut back to its last complete
        // step, else the first) and the time.
        auto vcd = std::find_if(waves_.begin(), waves_.end(), [](const auto &w) { return w->cut_back(); });
        if (vcd == waves_.end())
            vcd = std::find_if(waves_.begin(), waves_.end(), [](const auto &w) { return w->format() == WaveFormat::vcd; });
        if (vcd != waves_.end())
            msg = (*vcd)->path() + ": " + msg + " (at " + format_steps(sim_->now_step(), resolution_fs_) + ")";
    }
    for (const auto &w : waves_)
        msg += "; " + w->holds(sim_->last_finished_step(), resolution_fs_);
    return msg;
}

void SimulationObject::fault(const std::exception &e)
{
    std::string msg;
    // The step whose values the last run returned with, no cycle run since: written out (the
    // writers fed on their thread; a failed one refuses it). Then every writer flushed.
    try {
        if (seen_cycles_ == sim_->stats().cycles)
            sim_->report_open_step();
    } catch (const std::exception &) {
    }
    try {
        sim_->flush();
    } catch (const std::exception &) {
    }
    msg = with_what_waves_hold(e);
    fault_is_stimulus_ = dynamic_cast<const StimulusError *>(&e) != nullptr;
    const bool model_fault = dynamic_cast<const ModelFault *>(&e) != nullptr;
    const bool wave = dynamic_cast<const WaveError *>(&e) != nullptr;
    unusable_ = msg;
    try {
        release(false);
    } catch (const std::exception &) {
    }
    if (fault_is_stimulus_)
        throw StimulusError(msg);
    if (wave)
        throw WaveError(msg);
    if (model_fault)
        throw ModelFault(msg);
    unusable_ = "internal fault: " + msg;
    throw ModelFault(unusable_);
}

std::vector<std::string> SimulationObject::signals() const { return names_; }

std::string SimulationObject::repr() const
{
    const std::string model = fs::path(model_path_).filename().string();
    if (!unusable_.empty())
        return "<simhost.Simulation " + model + ", stopped on a fault>";
    if (!sim_)
        return "<simhost.Simulation " + model + ", closed>";
    const int64_t step = sim_->now_step();
    const std::string delta = sim_->delta() >= 0 ? " +" + std::to_string(sim_->delta()) : "";
    return "<simhost.Simulation " + model + " at " + format_steps(step, resolution_fs_) + delta + ">";
}
std::string SimulationObject::model_path() const { return model_path_; }

int32_t SimulationObject::signal(py::handle name, const char *what)
{
    if (PyObject *hit = PyDict_GetItemWithError(name_cache_.ptr(), name.ptr()))
        return static_cast<int32_t>(PyLong_AsLong(hit));
    if (PyErr_Occurred())
        throw py::error_already_set();
    if (!py::isinstance<py::str>(name))
        throw StimulusError(std::string(what) + ": a signal is named by a string, not " + text_of(name));
    const std::string text = str_text(name);
    const auto it = by_lower_name_.find(lower(text));
    if (it == by_lower_name_.end())
        throw StimulusError(std::string(what) + ": unknown signal " + in_quotes(text));
    name_cache_[name] = it->second;
    return it->second;
}

int64_t SimulationObject::steps(py::handle time, const char *what) const
{
    // An int of femtoseconds, as a testbench passes most times, taken at once.
    int overflow = 0;
    const long long whole = PyLong_CheckExact(time.ptr()) ? PyLong_AsLongLongAndOverflow(time.ptr(), &overflow) : -1;
    const int64_t fs = whole >= 0 && !overflow ? whole : time_fs(time, what);
    if (std::string_view(what) == "resolution")
        return fs;
    return steps_of_fs(fs, what);
}

int64_t SimulationObject::steps_of_fs(int64_t fs, const char *what) const
{
    if (fs % resolution_fs_ != 0)
        throw StimulusError(std::string(what) + ": time " + format_duration_fs(fs) +
                            " is not a multiple of the resolution " + format_duration_fs(resolution_fs_));
    return fs / resolution_fs_;
}

py::object SimulationObject::value(int32_t signal) const
{
    const Simulation &k = *sim_;
    if (sim_->manifest().signals[static_cast<size_t>(signal)].type == SignalType::real)
        return py::float_(k.real(signal));
    return py::reinterpret_borrow<py::object>(logic_values[k.code(signal)]);
}

void SimulationObject::set_logic_values(py::handle values)
{
    if (!PyTuple_Check(values.ptr()) || PyTuple_GET_SIZE(values.ptr()) != 9)
        throw ArgumentError("_set_logic_values: expected a tuple of the nine values");
    for (Py_ssize_t i = 0; i < 9; ++i) {
        PyObject *v = PyTuple_GET_ITEM(values.ptr(), i);
        if (!PyUnicode_Check(v) || PyUnicode_GET_LENGTH(v) != 1 ||
            PyUnicode_READ_CHAR(v, 0) != static_cast<unsigned char>(std_ulogic_chars[i]))
            throw ArgumentError("_set_logic_values: value " + std::to_string(i) + " is not " +
                                std::string(1, std_ulogic_chars[i]));
    }
    // Kept for the life of the process, as the plain strings they replace.
    for (Py_ssize_t i = 0; i < 9; ++i) {
        PyObject *v = PyTuple_GET_ITEM(values.ptr(), i);
        Py_INCREF(v);
        logic_values[i] = v;
    }
}

void SimulationObject::drain_live_writers()
{
    if (!live || live->inherited() || !live->sim_ || (live->running_in_ && *live->running_in_ != std::this_thread::get_id()))
        return;
    try {
        live->sim_->drain_writers();
    } catch (const std::exception &) {
        // A writer that failed: the next run or close reports it.
    }
}

bool SimulationObject::close_live()
{
    if (!live || live->inherited())
        return false;
    live->testbench_ = live->read_only_ = false;
    live->close();
    return true;
}

uint32_t SimulationObject::stop_delta() const
{
    usable("stop_delta");
    return sim_->options().stop_delta;
}

py::tuple SimulationObject::now() const
{
    usable("now");
    return py::make_tuple(sim_->now_step() * resolution_fs_, sim_->delta());
}

py::object SimulationObject::get(py::handle name)
{
    usable("get");
    return value(signal(name, "get"));
}

void SimulationObject::set(py::handle name, py::handle value, py::handle at)
{
    usable("set");
    const int32_t s = signal(name, "set");
    const ManifestSignal &sig = sim_->manifest().signals[static_cast<size_t>(s)];
    if (read_only_)
        throw UsageError("set: " + sig.name + " at " + format_steps(sim_->now_step(), resolution_fs_) +
                         ": the testbench is in ReadOnly(), where the values are settled (await a Timer or an edge "
                         "before setting)");
    if (sig.mode != PortMode::in)
        throw StimulusError("set: " + in_quotes(sig.name) + " is not an input port");
    if (sig.type == SignalType::real)
        return push(s, real_bits(value, sig.name), at);
    int32_t code = -1;
    if (PyUnicode_Check(value.ptr()) && PyUnicode_GET_LENGTH(value.ptr()) == 1) {
        code = std_ulogic_code(static_cast<char>(std::min<Py_UCS4>(PyUnicode_READ_CHAR(value.ptr(), 0), 0x7f)));
    } else if (PyIndex_Check(value.ptr()) && !PyFloat_Check(value.ptr())) {
        // 0, 1, False, True (and numpy's integers): '0' and '1'.
        const py::object v = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
        if (!v)
            throw py::error_already_set();
        const long n = PyLong_AsLong(v.ptr());
        if (n == 0 || n == 1)
            code = std_ulogic_code(n ? '1' : '0');
        else
            PyErr_Clear();
    }
    if (code < 0)
        throw StimulusError("set: bad value " + text_of(value) + " for " + sig.name +
                            " (expected one of U X 0 1 Z W L H -, or 0, 1, False, True)");
    push(s, static_cast<uint64_t>(code), at);
}

// A real port's value: a float or an integer (numpy's too), finite.
uint64_t SimulationObject::real_bits(py::handle value, const std::string &name) const
{
    PyObject *const v = value.ptr();
    const bool number = PyFloat_Check(v) || (PyIndex_Check(v) && !PyBool_Check(v));
    const double x = number ? PyFloat_AsDouble(v) : 0.0;
    if (number && x == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();  // an integer beyond the range of a double
        throw StimulusError("set: bad value " + text_of(value) + " for " + name + " (beyond the range of a real)");
    }
    if (!number || !std::isfinite(x))
        throw StimulusError("set: bad value " + text_of(value) + " for " + name +
                            " (expected a finite float for a real port)");
    return std::bit_cast<uint64_t>(x);
}

void SimulationObject::push(int32_t s, uint64_t value, py::handle at)
{
    std::optional<std::pair<int64_t, uint32_t>> when;
    if (!at.is_none())
        when = moment(at);
    try {
        if (when)
            sim_->push_event(s, value, when->first, when->second);
        else
            sim_->push_event(s, value);
    } catch (const StimulusError &e) {
        throw StimulusError(std::string("set: ") + e.what());
    }
}

std::pair<int64_t, uint32_t> SimulationObject::moment(py::handle at) const
{
    // A time, (value, unit) among them, or (time, delta).
    PyObject *const t = at.ptr();
    const Py_ssize_t n = PyTuple_Check(t) ? PyTuple_GET_SIZE(t) : -1;
    PyObject *const second = n == 2 ? PyTuple_GET_ITEM(t, 1) : nullptr;
    if (n < 0 || (second && PyUnicode_Check(second)))
        return {steps(at, "set"), 0};
    const bool good = second && PyLong_Check(second) && !PyBool_Check(second);
    int overflow = 0;
    const long long delta = good ? PyLong_AsLongLongAndOverflow(second, &overflow) : -1;
    if (overflow || delta < 0 || delta > std::numeric_limits<uint32_t>::max())
        throw StimulusError("set: bad at=" + text_of(at) +
                            " (expected a time, or (time, delta) with 0 <= delta < 2**32)");
    return {steps(PyTuple_GET_ITEM(t, 0), "set"), static_cast<uint32_t>(delta)};
}

template <typename F>
auto SimulationObject::guarded_run(F &&body)
{
    try {
        auto result = body();
        seen_cycles_ = sim_->stats().cycles;
        return result;
    } catch (const py::error_already_set &) {
        throw;  // from a callback, or Ctrl-C: between two cycles, so the simulation goes on
    } catch (const UsageError &) {
        throw;
    } catch (const std::exception &e) {
        fault(e);
    }
}

RunResult SimulationObject::watched_cycles(int64_t last, uint64_t most, const std::vector<int32_t> *also)
{
    // The cycles end at one in which a watched signal, or one of `also`, had an event.
    struct Watch {
        const Simulation *sim;
        const std::vector<Watcher> *watchers;
        const std::vector<int32_t> *also;
    };
    const Watch watch{sim_.get(), &watchers_, also};
    CycleCondition until;
    if (!watchers_.empty() || (also && !also->empty()))
        until = {[](const void *context) {
                     const Watch &w = *static_cast<const Watch *>(context);
                     for (const Watcher &x : *w.watchers)
                         if (w.sim->has_event(x.signal))
                             return true;
                     return w.also && std::any_of(w.also->begin(), w.also->end(),
                                                  [&](int32_t s) { return w.sim->has_event(s); });
                 },
                 &watch};
    const RunResult r = sim_->cycles({.last_step = last, .most = most, .until = until});
    if (r.end != RunEnd::condition || watchers_.empty())
        return r;
    const Simulation &k = *sim_;
    std::vector<std::pair<py::function, int32_t>> fired;
    for (const Watcher &w : watchers_)
        if (k.has_event(w.signal))
            fired.emplace_back(w.callback, w.signal);
    if (!fired.empty()) {
        const py::tuple when = py::make_tuple(k.cycle_step() * resolution_fs_, k.delta());
        for (auto &[callback, s] : fired)
            callback(names_[static_cast<size_t>(s)], value(s), when);
    }
    return r;
}

bool SimulationObject::drive(std::optional<int64_t> last, int32_t stop_on)
{
    Busy busy(*this, "run");
    // A run with a stop time goes to it and no further, as `simhost run --stop-time` does.
    if (stop_step_)
        last = std::min(last.value_or(*stop_step_), *stop_step_);
    const int64_t limit = last ? *last : std::numeric_limits<int64_t>::max() / resolution_fs_;
    return guarded_run([&] {
        bool changed = false;
        Simulation &sim = *sim_;
        if (watchers_.empty() && stop_on < 0) {
            // Short runs keep the interpreter lock; longer ones let other threads go and look
            // for Ctrl-C now and then.
            bool more = sim.cycles({.last_step = limit, .most = cycles_with_lock, .until = {}}).end == RunEnd::most;
            if (more) {
                bool interrupted = false;
                {
                    py::gil_scoped_release unlocked;
                    for (;;) {
                        more = sim.cycles({.last_step = limit, .most = cycles_between_signal_checks, .until = {}}).end == RunEnd::most;
                        if (!more)
                            break;
                        py::gil_scoped_acquire locked;
                        if (PyErr_CheckSignals() != 0) {
                            interrupted = true;
                            break;
                        }
                    }
                }
                if (interrupted)
                    throw py::error_already_set();
            }
        } else {
            const std::vector<int32_t> stop_signals{stop_on};
            for (;;) {
                const RunResult r = watched_cycles(limit, cycles_between_signal_checks, stop_on >= 0 ? &stop_signals : nullptr);
                if (r.end == RunEnd::condition) {
                    if (stop_on >= 0 && sim.has_event(stop_on)) {
                        changed = true;
                        break;
                    }
                    continue;
                }
                if (r.end != RunEnd::most)
                    break;
                if (PyErr_CheckSignals() != 0)
                    throw py::error_already_set();
            }
        }
        if (last && !changed)
            sim.run_until(*last);
        return changed;
    });
}

// The cycles of the coroutine scheduler's step (simhost's triggers). Runs cycles until one in
// which some of `signals` (signal numbers) changed, returning 0 after it with *changed set,
// or until the point `mode` names, returning 1:
//   0: the start of time `until_step`: the cycles before it run, none at it; with no
//      until_step, until nothing is left to do, returning 2 then;
//   1: the end of the current time: no cycle left due at it (values settled);
//   2: the next delta cycle at the current time (at once if none is due); *changed says
//      whether some of `signals` changed in it.
// The changes are the kernel's events of the last cycle.
int SimulationObject::wait_cycles(const std::vector<int32_t> &signals, std::optional<int64_t> until_step, int mode,
                                  bool &changed)
{
    changed = false;
    constexpr int next_timer = static_cast<int>(AdvanceMode::next_timer), next_delta = static_cast<int>(AdvanceMode::next_delta);
    constexpr int edge = static_cast<int>(StopReason::edge), reached = static_cast<int>(StopReason::reached),
                  nothing_left = static_cast<int>(StopReason::nothing_left);
    // Past the stop time there is nothing left to do.
    const bool to_stop = stop_step_ && mode == next_timer && (!until_step || *until_step > *stop_step_);
    // (As plain values: GCC takes the optional in the lambda for one possibly unset.)
    const bool has_until = until_step && !to_stop;
    const int64_t until = until_step.value_or(0);
    Busy busy(*this, "run");
    return guarded_run([&] {
        Simulation &sim = *sim_;
        const Simulation &k = sim;
        const int64_t now = sim.now_step();
        const int64_t limit = mode != next_timer ? now
                              : has_until  ? until - 1
                              : to_stop    ? *stop_step_
                                           : std::numeric_limits<int64_t>::max() / resolution_fs_;
        const auto any_changed = [&] {
            return std::any_of(signals.begin(), signals.end(), [&](int32_t s) { return k.has_event(s); });
        };
        while (mode != next_timer || !has_until || until > now) {
            const RunResult r = watched_cycles(limit, mode == next_delta ? 1 : cycles_between_signal_checks,
                                               mode == next_delta ? nullptr : &signals);
            if (mode == next_delta && r.cycles == 1) {
                changed = any_changed();
                return reached;
            }
            if (r.end == RunEnd::condition) {
                if (any_changed()) {
                    changed = true;
                    return edge;
                }
                continue;
            }
            if (r.end != RunEnd::most)
                break;
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
        }
        if (has_until)
            sim.run_before(until);
        else if (to_stop)
            sim.run_until(*stop_step_);
        return mode == next_timer && !has_until ? nothing_left : reached;
    });
}

// ---- The coroutine scheduler's timers and edges. ----
//
// An entry is the scheduler's (seq, wait, trigger); it fires as (seq, wait, trigger, value)
// while its wait is live (wait.live), and is dropped otherwise when met.

namespace {

bool entry_live(const py::object &entry)
{
    static PyObject *const live_name = PyUnicode_InternFromString("live");
    PyObject *const v = PyObject_GetAttr(PyTuple_GET_ITEM(entry.ptr(), 1), live_name);
    if (!v)
        throw py::error_already_set();
    Py_DECREF(v);
    return v == Py_True;
}

py::object fired_entry(const py::object &entry, py::handle value)
{
    PyObject *const e = entry.ptr();
    return py::reinterpret_steal<py::object>(
        PyTuple_Pack(4, PyTuple_GET_ITEM(e, 0), PyTuple_GET_ITEM(e, 1), PyTuple_GET_ITEM(e, 2), value.ptr()));
}

// Whether an edge of `kind` (0 any change, 1 rising, 2 falling) fires on old -> new: from '0'
// to '1' or back, each value seen through IEEE 1164 To_X01 (common/tables.h).
bool edge_fires(int kind, int8_t old_code, int8_t new_code)
{
    if (kind == static_cast<int>(EdgeKind::any))
        return true;
    constexpr int32_t zero = std_ulogic_code('0'), one = std_ulogic_code('1');
    const int32_t from = std_ulogic_x01[old_code], to = std_ulogic_x01[new_code];
    return kind == static_cast<int>(EdgeKind::rising) ? from == zero && to == one : from == one && to == zero;
}

bool later(const auto &a, const auto &b) { return a.fs != b.fs ? a.fs > b.fs : a.order > b.order; }

}  // namespace

int64_t SimulationObject::now_fs() const
{
    usable("now");
    return sim_->now_step() * resolution_fs_;
}

// A Timer's wait: fires at the start of now + `duration_fs`.
void SimulationObject::add_timer(int64_t duration_fs, py::handle entry)
{
    const int64_t now = now_fs();
    if (duration_fs > std::numeric_limits<int64_t>::max() - now)
        throw StimulusError("Timer: " + format_duration_fs(duration_fs) + " after " + format_duration_fs(now) +
                            " is beyond 64 bits of femtoseconds");
    timers_.push_back({now + duration_fs, timers_added_++, py::reinterpret_borrow<py::object>(entry)});
    std::push_heap(timers_.begin(), timers_.end(), [](const auto &a, const auto &b) { return later(a, b); });
}

// An edge's wait on `signal`: kind 0 any change (also of a real), 1 rising, 2 falling.
void SimulationObject::add_edge(int32_t signal, int kind, py::handle entry)
{
    usable("wait");
    if (signal < 0 || signal >= signal_count() || kind < static_cast<int>(EdgeKind::any) ||
        kind > static_cast<int>(EdgeKind::falling))
        throw UsageError("wait: no signal " + std::to_string(signal) + " or edge kind " + std::to_string(kind));
    const bool real = sim_->manifest().signals[static_cast<size_t>(signal)].type == SignalType::real;
    if (real && kind != 0)
        throw UsageError("wait: a rising or falling edge of the real signal " + names_[static_cast<size_t>(signal)]);
    edges_.resize(names_.size());
    edge_last_.resize(names_.size());
    std::vector<EdgeWait> &waits = edges_[static_cast<size_t>(signal)];
    if (waits.empty()) {
        edge_signals_.push_back(signal);
        edge_last_[static_cast<size_t>(signal)] = real ? int8_t{0} : static_cast<int8_t>(sim_->code(signal));
    }
    waits.push_back({kind, py::reinterpret_borrow<py::object>(entry)});
}

// The scheduler's step over the waits of add_timer and add_edge: runs the cycles up to the
// first in which an edge fires, or up to the point `mode` names (as wait_cycles; in mode 0 the
// earliest live timer's deadline). Returns (reason, fired), reason as wait_cycles's: the entries
// of the edges that fired, with the new value, and at reason 1 in mode 0 those of the timers
// due, with None.
py::tuple SimulationObject::advance(int mode)
{
    usable("wait");
    const auto heap_order = [](const auto &a, const auto &b) { return later(a, b); };
    const auto pop_timer = [&] {
        std::pop_heap(timers_.begin(), timers_.end(), heap_order);
        py::object entry = std::move(timers_.back().entry);
        timers_.pop_back();
        return entry;
    };
    py::list fired;
    for (;;) {
        while (!timers_.empty() && !entry_live(timers_.front().entry))
            pop_timer();
        std::optional<int64_t> until_step;
        if (mode == static_cast<int>(AdvanceMode::next_timer) && !timers_.empty())
            until_step = steps_of_fs(timers_.front().fs, "wait");
        bool changed = false;
        const int reason = wait_cycles(edge_signals_, until_step, mode, changed);
        const Simulation &k = *sim_;
        for (size_t i = 0; changed && i < edge_signals_.size();) {
            const int32_t s = edge_signals_[i];
            if (!k.has_event(s)) {
                ++i;
                continue;
            }
            std::vector<EdgeWait> &waits = edges_[static_cast<size_t>(s)];
            const bool real = sim_->manifest().signals[static_cast<size_t>(s)].type == SignalType::real;
            const int8_t old_code = edge_last_[static_cast<size_t>(s)];
            const int8_t new_code = real ? int8_t{0} : static_cast<int8_t>(k.code(s));
            edge_last_[static_cast<size_t>(s)] = new_code;
            const py::object v = value(s);
            std::vector<EdgeWait> keep;
            for (EdgeWait &w : waits) {
                if (!entry_live(w.entry))
                    continue;
                if (edge_fires(w.kind, old_code, new_code))
                    fired.append(fired_entry(w.entry, v));
                else
                    keep.push_back(std::move(w));
            }
            waits = std::move(keep);
            if (waits.empty())
                edge_signals_.erase(edge_signals_.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
        if (reason == static_cast<int>(StopReason::reached) && mode == static_cast<int>(AdvanceMode::next_timer)) {
            const int64_t now = now_fs();
            while (!timers_.empty() && timers_.front().fs <= now) {
                py::object entry = pop_timer();
                if (entry_live(entry))
                    fired.append(fired_entry(entry, py::none()));
            }
        }
        if (reason != static_cast<int>(StopReason::edge) || !fired.empty())
            return py::make_tuple(reason, fired);
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
}

void SimulationObject::clear_waits()
{
    timers_.clear();
    edges_.clear();
    edge_signals_.clear();
}

void SimulationObject::run_until(py::handle time)
{
    blocking_run("run_until");
    const int64_t step = steps(time, "run_until");
    if (step < sim_->now_step())
        throw StimulusError("run_until: time goes backwards: " + format_steps(step, resolution_fs_) +
                            " is before the current time " + format_steps(sim_->now_step(), resolution_fs_));
    drive(step);
}

void SimulationObject::run_for(py::handle duration)
{
    blocking_run("run_for");
    const int64_t d = steps(duration, "run_for");
    const int64_t now = sim_->now_step();
    if (d > std::numeric_limits<int64_t>::max() / resolution_fs_ - now)
        throw StimulusError("run_for: " + format_steps(d, resolution_fs_) + " after " +
                            format_steps(now, resolution_fs_) + " is beyond 64 bits of femtoseconds");
    drive(now + d);
}

void SimulationObject::run()
{
    blocking_run("run");
    drive(std::nullopt);
}

void SimulationObject::run_stimulus(py::handle path, py::handle text, py::handle name)
{
    blocking_run("run_stimulus");
    if (path.is_none() == text.is_none())
        throw UsageError("run_stimulus: give a file, or text=\"...\" (one of them)");
    if (running_in_)
        throw UsageError("run_stimulus: the simulation is already running (a run cannot start in an on_change callback)");
    try {
        if (!path.is_none()) {
            // The run's own waveform is no stimulus: refused before it is read, as the command
            // refuses an output over an input, and the simulation goes on.
            const std::string file = required_path(path, "run_stimulus");
            for (const auto &w : waves_)
                if (same_output_file(file, w->path()))
                    throw StimulusError("run_stimulus: " + file + " is the " + format_name(w->format()) +
                                        " this simulation writes, not a stimulus");
            sim_->set_stimulus_file(file);
        } else
        {
            if (!py::isinstance<py::str>(text) || !py::isinstance<py::str>(name))
                throw ArgumentError("run_stimulus: text and name are str, not " +
                                    text_of(py::isinstance<py::str>(text) ? name : text));
            // The name stands where a file's would in the messages: an excerpt of it.
            sim_->set_stimulus_text(excerpt(str_text(name)), str_text(text));
        }
    } catch (const std::logic_error &e) {
        // The last stimulus was interrupted (Ctrl-C, a callback's exception): run() ends it.
        throw UsageError(std::string(e.what()) + " (run() applies the rest of it)");
    }
    drive(std::nullopt);
}

py::object SimulationObject::run_until_change(py::handle name, py::handle timeout)
{
    blocking_run("run_until_change");
    const int32_t s = signal(name, "run_until_change");
    std::optional<int64_t> last;
    if (!timeout.is_none()) {
        const int64_t d = steps(timeout, "run_until_change");
        const int64_t now = sim_->now_step();
        last = d > std::numeric_limits<int64_t>::max() / resolution_fs_ - now ? std::numeric_limits<int64_t>::max() / resolution_fs_
                                                                               : now + d;
    }
    if (!drive(last, s))
        return py::none();
    return value(s);
}

int64_t SimulationObject::on_change(py::handle name, py::handle callback)
{
    usable("on_change");
    const int32_t s = signal(name, "on_change");
    if (!PyCallable_Check(callback.ptr()))
        throw ArgumentError("on_change: the callback is not callable: " + text_of(callback));
    watchers_.push_back({next_watcher_, s, py::reinterpret_borrow<py::function>(callback)});
    return next_watcher_++;
}

void SimulationObject::remove_on_change(py::handle handle)
{
    const int64_t h = whole_number(handle, "remove_on_change", std::numeric_limits<int64_t>::min(),
                                   std::numeric_limits<int64_t>::max());
    const auto it = std::find_if(watchers_.begin(), watchers_.end(), [&](const Watcher &w) { return w.handle == h; });
    if (it == watchers_.end())
        throw UsageError("remove_on_change: no callback " + std::to_string(h));
    watchers_.erase(it);
}

std::vector<std::string> name_list(py::handle names, const char *what)
{
    std::vector<py::handle> items;
    if (py::isinstance<py::str>(names))
        items.push_back(names);
    else if (!PyObject_HasAttrString(names.ptr(), "__iter__"))
        throw ArgumentError(std::string(what) + ": expected a name, a glob or a list of them, not " + text_of(names));
    else
        for (py::handle item : names)
            items.push_back(item);
    std::vector<std::string> globs;
    for (py::handle item : items) {
        if (!py::isinstance<py::str>(item))
            throw StimulusError(std::string(what) + ": a signal is named by a string, not " + text_of(item));
        globs.push_back(str_text(item));
    }
    return globs;
}

std::vector<int32_t> SimulationObject::select(py::handle names, const char *what)
{
    std::vector<bool> chosen(names_.size(), true);
    if (!names.is_none()) {
        const std::vector<std::string> globs = name_list(names, what);
        try {
            chosen = select_globs(names_, globs, what);
        } catch (const SelectionError &e) {
            throw StimulusError(e.what());
        }
    }
    std::vector<int32_t> out;
    for (size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i])
            out.push_back(static_cast<int32_t>(i));
    return out;
}

std::shared_ptr<Recording> SimulationObject::record(py::handle names)
{
    usable("record");
    auto rec = std::make_shared<Recording>(*sim_, select(names, "record"), running_in_);
    std::erase_if(recordings_, [](const std::weak_ptr<Recording> &w) { return w.expired(); });
    if (!observing_) {
        sim_->add_observer(*this);
        observing_ = true;
    }
    recordings_.push_back(rec);
    return rec;
}

void SimulationObject::step_finished(int64_t step, std::span<const int32_t> changed)
{
    bool expired = false;
    for (const auto &w : recordings_) {
        if (const auto r = w.lock())
            r->step_finished(step, changed);
        else
            expired = true;
    }
    if (expired)
        std::erase_if(recordings_, [](const std::weak_ptr<Recording> &w) { return w.expired(); });
}

void SimulationObject::write_wave(const std::string &path, py::handle signals)
{
    usable("write_wave");
    if (running_in_)
        throw UsageError("write_wave: the simulation is running");
    if (sim_->cycle_step() > 0 || sim_->step_ended())
        throw UsageError("write_wave: the simulation has already run to " + format_steps(sim_->now_step(), resolution_fs_) +
                         "; a waveform file starts at time 0, so call write_wave before running");
    const std::optional<WaveFormat> format = wave_format_of(path);
    if (!format)
        throw WaveError(path + ": unknown waveform format " + in_quotes(lower(fs::path(path).extension().string())) +
                        " (expected .fst or .vcd)");
    try {
        for (const auto &w : waves_)
            check_distinct_outputs("the waveform", path, "this simulation's waveform", w->path());
    } catch (const OutputIsInputError &e) {
        throw WaveError(e.what());
    }
    const Manifest &m = sim_->manifest();
    const std::vector<int32_t> chosen = select(signals, "write_wave");
    if (chosen.empty())
        throw StimulusError("write_wave: the selection is empty (signals=None writes every signal)");
    std::vector<bool> selected(m.signals.size(), false);
    for (int32_t s : chosen)
        selected[static_cast<size_t>(s)] = true;
    // No waveform over the model or its manifest.
    InputFiles inputs;
    inputs.add("the model library", lib_->path());
    inputs.add("the manifest", lib_->manifest_path());
    std::unique_ptr<WaveOutput> out;
    try {
        out = std::make_unique<WaveOutput>(path, *format, "the waveform", inputs, m.model, resolution_fs_,
                                           wave_signals(m, selected));
    } catch (const OutputIsInputError &e) {
        throw WaveError(e.what());
    }
    out->begin();
    sim_->add_writer(out->writer());
    waves_.push_back(std::move(out));
}

py::dict SimulationObject::stats() const
{
    if (!sim_ && final_stats_)
        return *final_stats_;
    usable("stats");
    const KernelStats &st = sim_->stats();
    py::dict d;
    // The two times of `simhost run`'s summary: simulated to (the time run to, the stop time
    // once reached) and the last activity (the latest time step with a change, the current one
    // included, observed or not). now_fs is the first, as now[0].
    d["simulated_to_fs"] = sim_->now_step() * resolution_fs_;
    d["now_fs"] = d["simulated_to_fs"];
    d["last_activity_fs"] = sim_->last_activity_step().value_or(0) * resolution_fs_;
    d["time_steps"] = st.time_steps;
    d["cycles"] = st.cycles;
    d["events"] = st.events;
    d["transactions"] = st.transactions;
    d["process_runs"] = st.process_runs;
    return d;
}

}  // namespace simhost_python
