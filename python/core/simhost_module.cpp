// The Python module `simhost`: drives a compiled model through libsimhost from Python.
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "errors.h"
#include "simhost/version.h"
#include "common/manifest.h"
#include "kernel/model_library.h"
#include "common/sim_time.h"
#include "wave/wave_reader.h"
#include "wave/wave_writer.h"
#include "simulation_object.h"

namespace py = pybind11;
using namespace simhost_python;

namespace {

// Python opens extension modules with RTLD_LOCAL, so libsimhost (loaded as this module's
// dependency) is not in the global scope, where a model library resolves the host functions
// by name. Promote it once.
void make_host_global()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void *>(&simhost::manifest_path_for), &info) || !info.dli_fname)
        throw std::runtime_error("simhost: cannot locate libsimhost");
    if (!dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL))
        throw std::runtime_error(std::string("simhost: cannot make libsimhost global: ") + dlerror());
}

// A recorded signal's arrays for the package's Trace: (name, kind, times, values), copies.
py::tuple trace_arrays(const Trace &t)
{
    const auto n = static_cast<py::ssize_t>(t.size());
    py::array values = t.real ? py::array(py::array_t<double>(n, t.reals.data()))
                              : py::array(py::array_t<uint8_t>(n, t.codes.data()));
    return py::make_tuple(t.name, t.real ? "real" : "std_ulogic", py::array_t<int64_t>(n, t.times.data()), values);
}

// A name the Recording's methods are given: a str (the package's Recording checks), or no name.
int32_t recorded(const Recording &r, py::handle name)
{
    const int32_t s = py::isinstance<py::str>(name) ? r.find(str_text(name)) : -1;
    if (s < 0)
        throw py::key_error("not recorded: " + (py::isinstance<py::str>(name) ? simhost::excerpt(str_text(name))
                                                                                : text_of(name)));
    return s;
}

// The kinds of failure of the simhost command, as exceptions (set in the module's init).
PyObject *error, *argument_error, *stimulus_error, *manifest_error, *load_error, *model_fault, *wave_error;

void translate(std::exception_ptr p)
{
    try {
        if (p)
            std::rethrow_exception(p);
    } catch (const simhost::StimulusError &e) {
        PyErr_SetString(stimulus_error, e.what());
    } catch (const simhost::ManifestError &e) {
        PyErr_SetString(manifest_error, e.what());
    } catch (const simhost::ModelLoadError &e) {
        PyErr_SetString(load_error, e.what());
    } catch (const simhost::ModelFault &e) {
        PyErr_SetString(model_fault, e.what());
    } catch (const simhost::WaveError &e) {
        // A file's name need not be UTF-8: its bytes that are not are escaped (\xNN).
        const std::string_view what = e.what();
        PyObject *text = PyUnicode_DecodeUTF8(what.data(), static_cast<Py_ssize_t>(what.size()), "backslashreplace");
        PyErr_SetObject(wave_error, text);
        Py_XDECREF(text);
    } catch (const UsageError &e) {
        PyErr_SetString(error, e.what());
    } catch (const ArgumentError &e) {
        PyErr_SetString(argument_error, e.what());
    }
}

// The calls a Python testbench makes once an event or more (set, run_until, run_for) skip
// pybind11's dispatcher, whose argument matching costs several times the call itself: plain
// vectorcall methods with the same exceptions.
template <typename F>
PyObject *guarded(F &&f)
{
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            Py_RETURN_NONE;
        } else {
            return f().release().ptr();
        }
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (const py::builtin_exception &e) {
        e.set_error();
    } catch (const std::exception &e) {
        translate(std::current_exception());
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// Positional and keyword arguments of a vectorcall into `out` (null where not given).
void fast_args(const char *fn, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
               std::initializer_list<const char *> names, size_t required, PyObject **out)
{
    const size_t n = names.size();
    std::fill(out, out + n, nullptr);
    if (static_cast<size_t>(nargs) > n)
        throw ArgumentError(std::string(fn) + "() takes at most " + std::to_string(n) + " arguments");
    std::copy(args, args + nargs, out);
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        const char *key = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, k));
        const auto it = std::find_if(names.begin(), names.end(), [&](const char *nm) { return key && !std::strcmp(key, nm); });
        const size_t i = static_cast<size_t>(it - names.begin());
        if (it == names.end() || out[i])
            throw ArgumentError(std::string(fn) + "() got an unexpected or repeated argument '" +
                                 (key ? simhost::excerpt(key) : "?") + "'");
        out[i] = args[nargs + k];
    }
    for (size_t i = 0; i < required; ++i)
        if (!out[i])
            throw ArgumentError(std::string(fn) + "() missing argument '" + names.begin()[i] + "'");
}

// The SimulationObject of a fast method's `self` (the method's type is checked by Python):
// read from the instance as pybind11 lays out a class of one C++ type, without its cast's
// look-up of the type; the cast's own error for an instance __init__ did not make.
SimulationObject &self_object(PyObject *self)
{
    auto *inst = reinterpret_cast<py::detail::instance *>(self);
    if (inst->simple_layout && inst->simple_holder_constructed)
        return *static_cast<SimulationObject *>(inst->simple_value_holder[0]);
    return py::handle(self).cast<SimulationObject &>();
}

PyObject *fast_set(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames)
{
    return guarded([&] {
        PyObject *a[3];
        fast_args("set", args, nargs, kwnames, {"name", "value", "at"}, 2, a);
        self_object(self).set(a[0], a[1], a[2] ? a[2] : Py_None);
    });
}

template <void (SimulationObject::*run)(py::handle)>
PyObject *fast_run(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames)
{
    return guarded([&] {
        PyObject *a[1];
        const bool until = run == &SimulationObject::run_until;
        fast_args(until ? "run_until" : "run_for", args, nargs, kwnames, {until ? "time" : "duration"}, 1, a);
        (self_object(self).*run)(a[0]);
    });
}

// The coroutine scheduler's calls on its waits (simhost.triggers), positional:
// _add_timer(duration_fs, entry), _add_edge(signal, kind, entry), _advance(mode), _clear_waits().
long int_arg(PyObject *v)
{
    const long n = PyLong_AsLong(v);
    if (n == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return n;
}

void positional(const char *fn, Py_ssize_t nargs, Py_ssize_t want)
{
    if (nargs != want)
        throw ArgumentError(std::string(fn) + "() takes " + std::to_string(want) + " arguments");
}

PyObject *fast_add_timer(PyObject *self, PyObject *const *args, Py_ssize_t nargs)
{
    return guarded([&] {
        positional("_add_timer", nargs, 2);
        int overflow = 0;
        const long long d = PyLong_AsLongLongAndOverflow(args[0], &overflow);
        if ((d == -1 && PyErr_Occurred()) || overflow || d <= 0 || !PyTuple_Check(args[1]) || PyTuple_GET_SIZE(args[1]) != 3)
            throw ArgumentError("_add_timer: expected (femtoseconds above 0, (seq, wait, trigger))");
        self_object(self).add_timer(d, args[1]);
    });
}

PyObject *fast_add_edge(PyObject *self, PyObject *const *args, Py_ssize_t nargs)
{
    return guarded([&] {
        positional("_add_edge", nargs, 3);
        if (!PyTuple_Check(args[2]) || PyTuple_GET_SIZE(args[2]) != 3)
            throw ArgumentError("_add_edge: expected (signal, kind, (seq, wait, trigger))");
        self_object(self).add_edge(static_cast<int32_t>(int_arg(args[0])), static_cast<int>(int_arg(args[1])), args[2]);
    });
}

PyObject *fast_advance(PyObject *self, PyObject *const *args, Py_ssize_t nargs)
{
    return guarded([&] {
        positional("_advance", nargs, 1);
        return self_object(self).advance(static_cast<int>(int_arg(args[0])));
    });
}

PyObject *fast_clear_waits(PyObject *self, PyObject *)
{
    return guarded([&] { self_object(self).clear_waits(); });
}

// `now`, which a testbench reads at every step, as a plain getter.
PyObject *fast_now(PyObject *self, void *)
{
    return guarded([&] { return self_object(self).now(); });
}

PyGetSetDef fast_now_def = {"now", &fast_now, nullptr,
                            "(femtoseconds, delta): the current time and the last delta cycle run at it (-1: none yet).",
                            nullptr};

template <typename F>
PyCFunction as_method(F f)
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef fast_methods[] = {
    {"_add_timer", as_method(&fast_add_timer), METH_FASTCALL,
     "_add_timer($self, duration_fs, entry, /)\n--\n\nThe coroutine scheduler's wait on a Timer (simhost.triggers)."},
    {"_add_edge", as_method(&fast_add_edge), METH_FASTCALL,
     "_add_edge($self, signal, kind, entry, /)\n--\n\nThe coroutine scheduler's wait on an edge of an EdgeKind."},
    {"_advance", as_method(&fast_advance), METH_FASTCALL,
     "_advance($self, mode, /)\n--\n\nRuns to the next wait of _add_timer or _add_edge that fires, or the point the "
     "AdvanceMode `mode` names: (StopReason, fired entries)."},
    {"_clear_waits", as_method(&fast_clear_waits), METH_NOARGS, "_clear_waits($self, /)\n--\n\nDrops the scheduler's waits."},
    {"set", as_method(&fast_set), METH_FASTCALL | METH_KEYWORDS,
     "set($self, /, name, value, at=None)\n--\n\nAn event on an input port, applied in the next delta cycle of the current time, "
     "or at `at`: a time (delta cycle 0) or (time, delta)."},
    {"run_until", as_method(&fast_run<&SimulationObject::run_until>),
     METH_FASTCALL | METH_KEYWORDS,
     "run_until($self, /, time)\n--\n\nRuns every cycle up to and including `time`; the time is then `time`."},
    {"run_for", as_method(&fast_run<&SimulationObject::run_for>),
     METH_FASTCALL | METH_KEYWORDS,
     "run_for($self, /, duration)\n--\n\nRuns every cycle up to and including now + duration; the time is then now + duration."},
};

// pybind11's dispatcher refuses a call whose arguments match no signature (a missing, extra or
// unknown argument) with a TypeError of several lines that quotes every argument whole. Every
// function the module defines through pybind11 goes through one dispatcher, the entry point of
// its method definition: `checked_dispatcher` stands in for it there and turns that refusal
// into an ArgumentError of one line naming what was wrong. A call that matches costs one more
// C call; the fast methods above do not go through pybind11 at all.
PyCFunctionWithKeywords pybind_dispatcher = nullptr;

// What is wrong with the arguments of a call `rec` refused: the first of too many positional
// arguments, an unknown or repeated keyword, a missing argument; else an argument's type.
std::string mismatch(const py::detail::function_record &rec, PyObject *args, PyObject *kwargs)
{
    const std::string fn = rec.is_constructor ? py::str(rec.scope.attr("__name__")).cast<std::string>() : rec.name;
    const size_t self = rec.is_method ? 1 : 0;
    const size_t given = static_cast<size_t>(PyTuple_GET_SIZE(args));
    if (given > rec.nargs_pos && !rec.has_args) {
        const size_t most = rec.nargs_pos - self;
        return fn + ": takes " + (most ? "at most " + std::to_string(most) + " positional argument" + (most > 1 ? "s" : "")
                                       : std::string("no arguments")) + " (" + std::to_string(given - self) + " given)";
    }
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (kwargs && PyDict_Next(kwargs, &pos, &key, &value)) {
        const std::string k = str_text(key);
        const auto it = std::find_if(rec.args.begin() + static_cast<std::ptrdiff_t>(self), rec.args.end(),
                                     [&](const py::detail::argument_record &a) { return a.name && k == a.name; });
        if (it == rec.args.end() && !rec.has_kwargs)
            return fn + ": unexpected keyword argument '" + simhost::excerpt(k) + "'";
        if (it != rec.args.end() && static_cast<size_t>(it - rec.args.begin()) < given)
            return fn + ": argument '" + k + "' given twice";
    }
    for (size_t i = given; i < rec.args.size(); ++i) {
        const py::detail::argument_record &a = rec.args[i];
        if (!a.value && a.name && !(kwargs && PyDict_GetItemString(kwargs, a.name)))
            return fn + ": missing argument '" + a.name + "'";
    }
    return fn + ": an argument of the wrong type";
}

PyObject *checked_dispatcher(PyObject *self, PyObject *args, PyObject *kwargs)
{
    PyObject *result = pybind_dispatcher(self, args, kwargs);
    if (result || !PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_TypeError) ||
        PyErr_ExceptionMatches(argument_error))
        return result;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // Only the dispatcher's own refusal: a TypeError raised inside the function stays as it is.
    const char *text = value && PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
    if (type != PyExc_TypeError || !text || !std::strstr(text, "(): incompatible ")) {
        PyErr_Clear();
        PyErr_Restore(type, value, tb);
        return nullptr;
    }
    try {
        const auto *rec = static_cast<const py::detail::function_record *>(PyCapsule_GetPointer(self, PyCapsule_GetName(self)));
        const std::string msg = mismatch(*rec, args, kwargs);
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(tb);
        PyErr_SetString(argument_error, msg.c_str());
    } catch (...) {
        PyErr_Restore(type, value, tb);
    }
    return nullptr;
}

// A text signature for inspect.signature, "name($self, /, a, b=None, *, c=1)\n--\n\n", from the
// function's record; "" where it cannot be written so (overloads, *args, a default whose repr is
// no literal).
std::string text_signature(const py::detail::function_record &rec)
{
    if (rec.next || rec.has_kwargs)
        return "";
    // A pybind11 function's __self__ is its record, so inspect takes a "$self" for one already
    // bound: the instance is written as a plain first parameter, positional only.
    const size_t self = rec.is_method ? 1 : 0;
    const size_t plain = rec.nargs - (rec.has_args ? 1 : 0);
    const bool named = rec.args.size() == rec.nargs;
    std::vector<std::string> params;
    for (size_t i = 0; i < plain; ++i) {
        if (i < self) {
            params.emplace_back("self");
            if (named || plain == self)
                params.emplace_back("/");
            continue;
        }
        if (named && !rec.has_args && i == rec.nargs_pos)
            params.emplace_back("*");
        if (!named) {
            params.push_back("arg" + std::to_string(i - self));
            continue;
        }
        const py::detail::argument_record &a = rec.args[i];
        std::string p = a.name;
        if (a.value) {
            const py::handle v = a.value;
            if (!(v.is_none() || PyLong_Check(v.ptr()) || PyUnicode_Check(v.ptr()) || PyFloat_Check(v.ptr())))
                return "";
            p += "=" + py::repr(v).cast<std::string>();
        }
        params.push_back(p);
    }
    if (!named && plain > self)
        params.emplace_back("/");
    if (rec.has_args)
        params.emplace_back("*args");
    std::string sig = std::string(rec.is_constructor ? "__init__" : rec.name) + "(";
    for (size_t i = 0; i < params.size(); ++i)
        sig += (i ? ", " : "") + params[i];
    return sig + ")\n--\n\n";
}

// The docstring of a pybind11 function with a text signature in front, pybind11's own signature
// line (its C++ types) dropped.
void add_text_signature(const py::detail::function_record &rec, PyMethodDef *def)
{
    const std::string sig = text_signature(rec);
    if (sig.empty() || !def->ml_doc)
        return;
    std::string doc = def->ml_doc;
    const std::string name = rec.is_constructor ? "__init__" : rec.name;
    if (doc.starts_with(name + "(")) {
        const size_t end = doc.find('\n');
        doc = end == std::string::npos ? "" : doc.substr(doc.find_first_not_of('\n', end) == std::string::npos
                                                             ? doc.size()
                                                             : doc.find_first_not_of('\n', end));
    }
    // pybind11 frees the docstring with free() when the function goes (at the interpreter's
    // end): it is malloc'ed as pybind11's own is, and the one it replaces freed.
    char *const old = const_cast<char *>(def->ml_doc);
    def->ml_doc = strdup((sig + doc).c_str());
    std::free(old);
}

// Every pybind11 function among `scope`'s attributes (a class's methods, a module's functions)
// called through checked_dispatcher, with a text signature.
void check_arguments(py::handle scope)
{
    for (py::handle item : scope.attr("__dict__").attr("values")()) {
        PyObject *f = item.ptr();
        if (PyInstanceMethod_Check(f))
            f = PyInstanceMethod_GET_FUNCTION(f);
        if (!PyCFunction_Check(f))
            continue;
        PyObject *cap = PyCFunction_GET_SELF(f);
        if (!cap || !PyCapsule_CheckExact(cap) || !py::detail::is_function_record_capsule(py::reinterpret_borrow<py::capsule>(cap)))
            continue;
        PyMethodDef *def = reinterpret_cast<PyCFunctionObject *>(f)->m_ml;
        if (def->ml_meth != as_method(&checked_dispatcher)) {
            add_text_signature(*static_cast<const py::detail::function_record *>(
                                   PyCapsule_GetPointer(cap, PyCapsule_GetName(cap))),
                               def);
            pybind_dispatcher = reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)()>(def->ml_meth));
            def->ml_meth = as_method(&checked_dispatcher);
        }
    }
}

// What the waveform files hold in stdio buffers goes out before a fork: a child's copy of a
// buffer would be written into the parent's file when the child exits (which flushes every
// stream), at the offset the two share. The child itself never writes them (SimulationObject).
// The writers' thread, which may still be behind the simulation, first catches up, so that it
// writes nothing between the flush and the fork.
void flush_before_fork()
{
    SimulationObject::drain_live_writers();
    std::fflush(nullptr);
}

PyObject *new_error(const char *name, py::handle bases, const char *doc)
{
    PyObject *cls = PyErr_NewExceptionWithDoc(name, doc, bases.ptr(), nullptr);
    if (!cls)
        throw py::error_already_set();
    return cls;
}

}  // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "Drive a compiled simulation model from Python: set inputs, run, read and record signals.";
    m.attr("__version__") = SIMHOST_VERSION;
    m.attr("__commit__") = SIMHOST_COMMIT;
    m.def("_manifest_path_for", [](const std::string &library) { return simhost::manifest_path_for(library); },
          py::arg("library"), "The manifest a model library is read with when none is given: NAME.json beside it.");
    m.def("_time_unit_fs", [](const std::string &unit) { return simhost::time_unit_fs(unit); }, py::arg("unit"),
          "The size of a time unit in femtoseconds (fs, ps, ns, us, ms, sec or s, in any case), or None.");
    m.def("version_line", [](const std::string &program) { return program + " " SIMHOST_VERSION " (git " SIMHOST_COMMIT ")"; },
          py::arg("program"), "What `program --version` prints: \"simhost.sweep 0.2.0 (git 060f414)\".");
    m.attr("STD_ULOGIC") = std::string(simhost::std_ulogic_chars, 9);
    make_host_global();
    pthread_atfork(flush_before_fork, nullptr, nullptr);

    // The kinds of failure of the simhost command, as exceptions.
    error = new_error("simhost.Error", PyExc_Exception,
                                       "A Simulation used the wrong way, and the base of every simhost error.");
    stimulus_error =
        new_error("simhost.StimulusError", py::make_tuple(py::handle(error), py::handle(PyExc_ValueError)),
                  "A bad event, signal, value or time: in a stimulus, or given to a Simulation.");
    argument_error = new_error("simhost.ArgumentError", py::make_tuple(py::handle(error), py::handle(PyExc_TypeError)),
                               "An argument of the wrong type.");
    manifest_error = new_error("simhost.ManifestError", error, "A fault in a model's manifest.");
    load_error =
        new_error("simhost.ModelLoadError", error, "A model library that cannot be found or loaded.");
    model_fault = new_error("simhost.ModelFault", error,
                                             "The model broke the host protocol, looped or raised a fault signal in its code; the Simulation is "
                            "then unusable.");
    wave_error = new_error("simhost.WaveError", error, "A waveform file that cannot be written.");
    m.attr("Error") = py::handle(error);
    m.attr("ArgumentError") = py::handle(argument_error);
    m.attr("StimulusError") = py::handle(stimulus_error);
    m.attr("ManifestError") = py::handle(manifest_error);
    m.attr("ModelLoadError") = py::handle(load_error);
    m.attr("ModelFault") = py::handle(model_fault);
    m.attr("WaveError") = py::handle(wave_error);
    py::register_exception_translator(translate);

    // The scheduler's vocabulary as IntEnums, from the tables both sides share.
    const py::object int_enum = py::module_::import("enum").attr("IntEnum");
    const auto make_enum = [&](const char *name, const auto &table, const char *doc) {
        py::list members;
        for (const EnumMember &e : table)
            members.append(py::make_tuple(e.name, e.value));
        py::object cls = int_enum(name, members, py::arg("module") = "simhost._core");
        cls.attr("__doc__") = doc;
        m.attr(name) = cls;
    };
    make_enum("EdgeKind", edge_kinds, "The edges a signal's wait fires on: any change, rising, falling (IEEE 1164).");
    make_enum("AdvanceMode", advance_modes,
              "What Simulation._advance runs to: the next timer, the end of the current time, the next delta cycle.");
    make_enum("StopReason", stop_reasons,
              "Why Simulation._advance returned: an edge fired, the point its mode names, nothing left to do.");
    m.def("_set_logic_values", &SimulationObject::set_logic_values, py::arg("values"),
          "The nine std_ulogic values (U X 0 1 Z W L H -) that get() returns from now on.");
    m.def("_close_live", &SimulationObject::close_live,
          "Closes the Simulation open in this process, whoever holds it; False if none is.");

    m.def("default_model", &default_model, "The model library built with this module (\"\" if not found).");

    m.def(
        "_time_fs", [](py::handle time, const std::string &what) { return time_fs(time, what); }, py::arg("time"),
        py::arg("what") = "time", "A time as the Simulation takes it, in femtoseconds.");
    m.def(
        "_read_wave",
        [](py::handle path, py::handle signals) {
            std::optional<std::vector<std::string>> select;
            if (!signals.is_none())
                select = name_list(signals, "read_wave");
            const std::string file = required_path(path, "read_wave");
            simhost::WaveContents w;
            {
                py::gil_scoped_release unlocked;
                w = simhost::read_wave(file, select);
            }
            py::list traces;
            for (const simhost::SignalChanges &s : w.signals)
                traces.append(trace_arrays(s));
            // Where a file was cut quotes its bytes, which need not be UTF-8: escaped (\xNN).
            const py::object where = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
                w.truncation.data(), static_cast<Py_ssize_t>(w.truncation.size()), "backslashreplace"));
            return py::make_tuple(traces, w.truncated, where);
        },
        py::arg("path"), py::arg("signals") = py::none(),
        "(traces as (name, kind, times, values), truncated, where): a VCD or FST file read back.");
    m.def("_format_fs", &simhost::format_duration_fs, py::arg("fs"), "Femtoseconds as in messages: \"1.5 ns\".");
    m.def(
        "_excerpt", [](py::handle text) { return simhost::excerpt(str_text(py::str(text))); }, py::arg("text"),
        "An input as a message quotes it: control characters escaped, at most its first 40 characters.");

    // The package's Recording wraps this one (simhost/_traces.py).
    py::class_<Recording, std::shared_ptr<Recording>>(
        m, "_Recording", "The changes of the signals chosen by Simulation.record, kept in memory as they happen.")
        .def("_arrays", [](const Recording &r, py::handle name) { return trace_arrays(r.snapshot(recorded(r, name))); })
        .def("_key", [](const Recording &r, py::handle name) { return r.key(recorded(r, name)); })
        .def("__contains__",
             [](const Recording &r, py::handle name) { return py::isinstance<py::str>(name) && r.find(str_text(name)) >= 0; })
        .def_property_readonly("names", &Recording::names)
        .def_property_readonly("nbytes", &Recording::bytes, "Memory the recorded changes take.");

    py::class_<SimulationObject> simulation(m, "Simulation", R"(One simulation of a compiled model.

Signals are named as in the model (case-insensitive), std_ulogic values are the characters
U X 0 1 Z W L H -, reals are floats, times are strings such as "10 ns" or integers of
femtoseconds. One Simulation may be open at a time in a process: close() it (or use it as a
context manager) before making the next.)");
    simulation
        .def(py::init([](py::handle model, py::handle manifest, py::handle resolution, py::handle stop_delta,
                         py::handle stop_time) {
                 return std::make_unique<SimulationObject>(path_arg(model), path_arg(manifest), resolution, stop_delta,
                                                           stop_time);
             }),
             py::arg("model") = py::none(), py::kw_only(), py::arg("manifest") = py::none(),
             py::arg("resolution") = py::none(), py::arg("stop_delta") = py::int_(simhost::default_stop_delta),
             py::arg("stop_time") = py::none(),
             "Elaborates `model` (default: the model built with this module), with its manifest beside it "
             "(or `manifest`); `resolution` is the host time step (default 1 fs); `stop_time`, as "
             "`simhost run --stop-time`, the last time simulated: run() goes to it and no run beyond it.")
        .def("close", &SimulationObject::close,
             "Ends the simulation at the current time: the close phase, the waveform files finished.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](SimulationObject &s, py::args) { s.close(); })
        .def("__repr__", &SimulationObject::repr)
        .def_property_readonly("closed", &SimulationObject::closed)
        .def_property_readonly("signals", &SimulationObject::signals, "Signal names in signal-number order.")
        .def_property_readonly("model", &SimulationObject::model_path)
        .def("__getitem__", &SimulationObject::get, py::arg("name"))
        .def("get", &SimulationObject::get, py::arg("name"), "The signal's value: a std_ulogic character or a float.")
        .def("__setitem__", [](SimulationObject &s, py::handle name, py::handle value) { s.set(name, value, py::none()); },
             py::arg("name"), py::arg("value"))
        .def("run", &SimulationObject::run, "Runs until nothing is left to do (no event and no transaction pending).")
        .def("run_stimulus", &SimulationObject::run_stimulus, py::arg("path") = py::none(), py::kw_only(),
             py::arg("text") = py::none(), py::arg("name") = py::str("<text>"),
             "Applies a stimulus file (or `text` in the same format) and runs until nothing is left to do. Its times "
             "are absolute: none may lie before the current time.")
        .def("run_until_change", &SimulationObject::run_until_change, py::arg("name"), py::arg("timeout") = py::none(),
             "Runs until a delta cycle in which the signal changes (returns its new value) or for `timeout` at most "
             "(returns None).")
        .def("on_change", &SimulationObject::on_change, py::arg("name"), py::arg("callback"),
             "Calls callback(name, value, (fs, delta)) after each delta cycle in which the signal changed; returns "
             "a handle for remove_on_change.")
        .def("remove_on_change", &SimulationObject::remove_on_change, py::arg("handle"))
        .def("record", &SimulationObject::record, py::arg("signals") = py::none(),
             "Records the changes of some signals (names or globs; all by default) from now on.")
        .def(
            "write_wave",
            [](SimulationObject &s, py::handle path, py::handle signals) { s.write_wave(required_path(path, "write_wave"), signals); },
            py::arg("path"), py::arg("signals") = py::none(),
             "Writes the waveform of the run to `path` as the simulation runs, VCD for a name ending in .vcd and "
             "FST for .fst, the same bytes as the simhost command writes; called before the first time step "
             "finishes.")
        .def_property_readonly("stop_delta", &SimulationObject::stop_delta,
                               "The most delta cycles at one time (the delta limit).")
        .def("_testbench", &SimulationObject::set_testbench, py::arg("running"),
             "Set while a coroutine testbench runs: the blocking runs are refused then.")
        .def("_read_only", &SimulationObject::set_read_only, py::arg("read_only"),
             "Set in a testbench's ReadOnly phase: set() is refused then.")
        .def("_signal_number", [](SimulationObject &s, py::handle name, const char *what) { return s.signal(name, what); },
             py::arg("name"), py::arg("what"))
        .def("stats", &SimulationObject::stats,
             "Counts of the run so far (after close(), of the whole run): time steps, cycles, events, "
             "transactions, process runs; simulated_to_fs and last_activity_fs, the times of simhost run's summary; "
             "now_fs, the same as simulated_to_fs and now[0].");
    PyObject *now = PyDescr_NewGetSet(reinterpret_cast<PyTypeObject *>(simulation.ptr()), &fast_now_def);
    if (!now || PyObject_SetAttrString(simulation.ptr(), "now", now) != 0)
        throw py::error_already_set();
    Py_DECREF(now);
    for (PyMethodDef &def : fast_methods) {
        PyObject *method = PyDescr_NewMethod(reinterpret_cast<PyTypeObject *>(simulation.ptr()), &def);
        if (!method || PyObject_SetAttrString(simulation.ptr(), def.ml_name, method) != 0)
            throw py::error_already_set();
        Py_DECREF(method);
    }
    for (py::handle scope : {py::handle(m), py::handle(simulation), py::handle(m.attr("_Recording"))})
        check_arguments(scope);
}
