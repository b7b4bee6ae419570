// Elaboration: the calls a model's elaboration function makes, each checked against the
// manifest and what was declared before it, the checks once a process's phase returns, and
// the one-line fault messages every protocol check writes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "kernel/kernel_impl.h"
#include "kernel/model_library.h"
#include "common/sim_time.h"

namespace simhost {

std::string strprintf(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string pointer_text(const void *p) { return p ? strprintf("%p", p) : std::string("NULL"); }

// ---- Messages. ----

std::string Kernel::Impl::time_text() const
{
    return format_steps(tc, options.resolution_fs) + (dc >= 0 ? " (delta " + std::to_string(dc) + ")" : "");
}

std::string Kernel::Impl::process_text(const Process *p) const
{
    return "process " + std::to_string(p->number) + " '" + p->decl->name + "'";
}

std::string Kernel::Impl::where() const
{
    switch (phase) {
    case Phase::elaborating:
        return current ? "elaborating " + process_text(current) + " (phase " + std::to_string(current_phase) + ")"
                       : "elaborating the instance (phase " + std::to_string(current_phase) + ")";
    case Phase::body: return "at " + time_text() + " in " + process_text(current);
    case Phase::call: return "in a subprogram call";
    default: return "at " + time_text();
    }
}

// Records the first fault of the current model call; the call then does nothing.
void Kernel::Impl::fail(const std::string &call, const std::string &what)
{
    if (!fault)
        fault = "model fault " + where() + ": " + call + ": " + what;
    close_body();
}

void Kernel::Impl::check_fault()
{
    if (fault) {
        finished = true;
        throw ModelFault(*fault);
    }
}

std::string Kernel::Impl::describe(const process_record *p) const
{
    for (auto &proc : processes)
        if (&proc->rec == p)
            return "process " + std::to_string(proc->number);
    return pointer_text(p);
}

std::string Kernel::Impl::describe(const driver_record *d) const
{
    for (auto &proc : processes)
        for (int32_t i = 0; i < std::max(proc->ndrivers, 0); ++i)
            if (&proc->drivers[i].rec == d)
                return "driver " + std::to_string(i) + " of process " + std::to_string(proc->number) +
                       (proc->drivers[i].signal ? " (" + *proc->drivers[i].signal->name + ")" : "");
    return pointer_text(d);
}

std::string Kernel::Impl::signal_text(int32_t sig) const
{
    return sig >= 0 && sig < nsignals ? std::to_string(sig) + " (" + manifest.signals[sig].name + ")"
                                      : std::to_string(sig);
}

// ---- Elaboration calls. ----

// The process record being elaborated, or null after recording a fault.
Process *Kernel::Impl::elaborating(process_record *p, const std::string &call)
{
    if (fault)
        return nullptr;
    if (phase == Phase::elaborating && !current && p == &instance_record)
        instance_record_used = true;
    if (phase != Phase::elaborating || !current) {
        fail(call, "called outside the elaboration of a process");
        return nullptr;
    }
    if (p != &current->rec) {
        fail(call, "not the record of " + process_text(current));
        return nullptr;
    }
    return current;
}

void Kernel::Impl::set_nb_drivers(process_record *pr, int32_t n)
{
    const auto call = [&] { return strprintf("set_nb_drivers(%s, %d)", describe(pr).c_str(), n); };
    Process *p = elaborating(pr, call());
    if (!p)
        return;
    if (p->ndrivers >= 0)
        return fail(call(), "the driver table was already set to " + std::to_string(p->ndrivers) + " entries");
    if (n < 0 || n > max_table_entries)
        return fail(call(), "driver count out of range 0.." + std::to_string(max_table_entries));
    p->ndrivers = n;
    p->drivers = std::make_unique<Driver[]>(static_cast<size_t>(std::max(n, 1)));
    p->table.assign(static_cast<size_t>(n), nullptr);
    p->rec.drivers = p->table.data();
    p->window.drivers = p->drivers.get();
    p->window.first_record = reinterpret_cast<uintptr_t>(&p->drivers[0].rec);
    p->window.ndrivers = static_cast<uintptr_t>(n);
}

void Kernel::Impl::add_driver(const char *fn, process_record *pr, int32_t i, int32_t sig, bool port_out)
{
    const auto call = [&] { return strprintf("%s(%s, %d, %d)", fn, describe(pr).c_str(), i, sig); };
    Process *p = elaborating(pr, call());
    if (!p)
        return;
    if (p->ndrivers < 0)
        return fail(call(), "set_nb_drivers was not called first");
    if (i < 0 || i >= p->ndrivers)
        return fail(call(), i >= p->ndrivers
                                ? "more drivers than declared: set_nb_drivers gave " + std::to_string(p->ndrivers)
                                : "negative driver index");
    if (p->drivers[i].index >= 0)
        return fail(call(), "driver " + std::to_string(i) + " was already added");
    if (sig < 0 || sig >= nsignals)
        return fail(call(), "signal number out of range 0.." + std::to_string(nsignals - 1));
    Signal &s = signals[sig];
    if (s.mode == PortMode::in)
        return fail(call(), "signal " + signal_text(sig) + " is an input port");
    if (port_out && s.mode != PortMode::out)
        return fail(call(), "signal " + signal_text(sig) + " is not an output port");
    if (s.driver)
        return fail(call(), "signal " + signal_text(sig) + " already has a driver (" + describe(&s.driver->rec) +
                                ") and is not resolved");
    Driver &d = p->drivers[i];
    d.index = i;
    d.owner = p;
    d.signal = &s;
    d.value_limit = s.type == SignalType::std_ulogic ? 8 : std::numeric_limits<uint64_t>::max();
    s.driver = &d;
    p->table[i] = &d.rec;
}

void Kernel::Impl::alloc_sensitivity_map(process_record *pr, int32_t n)
{
    const auto call = [&] { return strprintf("alloc_sensitivity_map(%s, %d)", describe(pr).c_str(), n); };
    Process *p = elaborating(pr, call());
    if (!p)
        return;
    if (p->map_allocated)
        return fail(call(), "the sensitivity map was already allocated");
    if (n < 0 || n > max_table_entries)
        return fail(call(), "slot count out of range 0.." + std::to_string(max_table_entries));
    p->map_allocated = true;
    p->slots.assign(static_cast<size_t>(n), -1);
}

void Kernel::Impl::add_wake_up(process_record *pr, int32_t slot, int32_t sig)
{
    const auto call = [&] {
        return strprintf("add_process_in_port_wake_up_list(%s, %d, %d)", describe(pr).c_str(), slot, sig);
    };
    Process *p = elaborating(pr, call());
    if (!p)
        return;
    if (!p->map_allocated)
        return fail(call(), "alloc_sensitivity_map was not called first");
    if (slot < 0 || slot >= static_cast<int32_t>(p->slots.size()))
        return fail(call(), "slot out of range: the sensitivity map has " + std::to_string(p->slots.size()) +
                                " slots");
    if (p->slots[slot] >= 0)
        return fail(call(), "slot " + std::to_string(slot) + " already holds signal " +
                                signal_text(p->slots[slot]));
    if (sig < 0 || sig >= nsignals)
        return fail(call(), "signal number out of range 0.." + std::to_string(nsignals - 1));
    p->slots[slot] = sig;
    auto &wake = signals[sig].wake;
    if (std::find(wake.begin(), wake.end(), p) == wake.end()) {
        // Keep each wake-up list in process order, the order woken processes run in.
        wake.insert(std::upper_bound(wake.begin(), wake.end(), p,
                                     [](const Process *a, const Process *b) { return a->number < b->number; }),
                    p);
    }
}

void *Kernel::Impl::vams_calloc(int32_t count, int32_t size)
{
    const auto call = [&] { return strprintf("vams_calloc(%d, %d)", count, size); };
    if (fault)
        return nullptr;
    if (count < 0 || size < 0 || int64_t{count} * size > max_calloc_bytes) {
        fail(call(), "size out of range 0.." + std::to_string(max_calloc_bytes) + " bytes");
        return nullptr;
    }
    const int64_t bytes = int64_t{count} * size;
    if (phase == Phase::elaborating && !current)
        instance_bytes += static_cast<size_t>(bytes);
    return allocate(1, std::max<int64_t>(bytes, 1));
}

// What the elaboration of process p declared, held against the manifest's entry for it
// before any body runs: a manifest that is not the model's is a manifest error naming the
// key, not a crash in a body that finds another process's record.
void Kernel::Impl::check_against_manifest(const Process &p, int32_t ph)
{
    const std::string key = manifest.source + ": processes[" + std::to_string(p.number - 1) + "].";
    if (!p.rec.body && p.ndrivers < 0 && !p.map_allocated) {
        phase = Phase::idle;
        current = nullptr;
        finished = true;
        throw ManifestError(key + "phase: the model elaborates no process at phase " + std::to_string(ph) +
                            " (does the manifest list more processes than the model has?)");
    }
    if (p.decl->drivers && *p.decl->drivers != std::max(p.ndrivers, 0)) {
        phase = Phase::idle;
        current = nullptr;
        finished = true;
        throw ManifestError(key + "drivers: " + std::to_string(*p.decl->drivers) + " declared, but the model's " +
                            "elaboration at phase " + std::to_string(ph) + " declares " +
                            std::to_string(std::max(p.ndrivers, 0)) +
                            " (are the processes and phases in the model's order?)");
    }
}

void Kernel::Impl::elaborate_phase(Process *p, int32_t ph)
{
    phase = Phase::elaborating;
    current = p;
    current_phase = ph;
    instance_record.signals = signal_table.data();
    model_call([&] { model.elaborate(p ? &p->rec : &instance_record, ph); });
    if (!p && (instance_record_used || instance_record.body)) {
        phase = Phase::idle;
        finished = true;
        throw ManifestError(manifest.source + ": instance_phase: the model elaborates a process at phase " +
                            std::to_string(ph) + ", not the instance");
    }
    if (!fault && p && ph != manifest.close_phase.value_or(std::numeric_limits<int32_t>::min())) {
        check_against_manifest(*p, ph);
        const std::string call = "elab_desent(process " + std::to_string(p->number) + ", " + std::to_string(ph) + ")";
        if (!p->rec.body)
            fail(call, "the process body was not set");
        for (int32_t i = 0; !fault && i < std::max(p->ndrivers, 0); ++i)
            if (p->drivers[i].index < 0)
                fail(call, "set_nb_drivers declared " + std::to_string(p->ndrivers) + " drivers but driver " +
                               std::to_string(i) + " was never added");
    }
    phase = Phase::idle;
    current = nullptr;
    check_fault();
}

// An entry point the host may call: in an executable segment of the object that holds the
// elaboration function.
bool Kernel::Impl::is_model_code(const void *address) const
{
    return in_loaded_segment(address, 1, true, reinterpret_cast<const void *>(model.elaborate));
}

void Kernel::Impl::elaborate()
{
    if (elaborated)
        return;
    elaborated = true;
    if (!model.elaborate)
        throw ModelFault("model fault: slot 0 of the descriptor (the elaboration function) is NULL");
    if (!in_loaded_segment(reinterpret_cast<const void *>(model.elaborate), 1, true))
        throw ModelFault("model fault: slot 0 of the descriptor (the elaboration function) " +
                         pointer_text(reinterpret_cast<const void *>(model.elaborate)) + " is not code");
    elaborate_phase(nullptr, manifest.instance_phase);
    for (auto &p : processes)
        elaborate_phase(p.get(), p->decl->phase);
}

}  // namespace simhost
