// The host side of host/host_interface.h: the host variables and the extern "C" functions a
// compiled model calls, grouped here as its entry points. Each serves the one kernel alive and
// checks the call against the protocol; the calls of a process body are checked here, those
// of elaboration in elaboration.cpp.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/tables.h"
#include "ac/ac_internal.h"
#include "host/host_interface.h"
#include "kernel/kernel_impl.h"
#include "common/sim_time.h"

// ---- Host variables. ----
extern "C" {
double sim_anow = 0.0;
int64_t velk_mintr = 1;
int32_t std_ulogic_cvt_to_x01[9] = {
    simhost::std_ulogic_x01[0], simhost::std_ulogic_x01[1], simhost::std_ulogic_x01[2],
    simhost::std_ulogic_x01[3], simhost::std_ulogic_x01[4], simhost::std_ulogic_x01[5],
    simhost::std_ulogic_x01[6], simhost::std_ulogic_x01[7], simhost::std_ulogic_x01[8]};
}

namespace simhost {

Kernel::Impl *active_kernel = nullptr;
uint64_t ac_message_count = 0;

void reset_host_variables(int64_t resolution_fs)
{
    sim_anow = 0.0;
    velk_mintr = resolution_fs;
    std::memcpy(std_ulogic_cvt_to_x01, std_ulogic_x01, sizeof std_ulogic_x01);
    ac_message_count = 0;
}

// ---- Calls of a process body. ----

namespace {

// Whether the driver's signal can take the value: any bits for a real, a code 0..8 else.
bool fits(const Driver *d, uint64_t value) { return value <= d->value_limit; }

}  // namespace

// The running process's driver `d`, or null after recording a fault.
template <typename Call>
Driver *Kernel::Impl::own_driver(driver_record *d, const Call &call)
{
    if (fault)
        return nullptr;
    if (phase != Phase::body) {
        fail(call(), "called outside a process body");
        return nullptr;
    }
    if (Driver *driver = driver_of(current, d))
        return driver;
    fail(call(), "not a driver of " + process_text(current));
    return nullptr;
}

template <typename Call>
bool Kernel::Impl::valid_value(Driver *d, uint64_t value, const Call &call)
{
    if (!fits(d, value)) {
        fail(call(), "value is not a std_ulogic code (0..8) for signal " + signal_text(d->signal->number));
        return false;
    }
    return true;
}

template <typename Call>
bool Kernel::Impl::valid_delay(int64_t delay, const Call &call)
{
    if (delay < 0) {
        fail(call(), "negative delay");
        return false;
    }
    if (delay > max_step - tc) {
        fail(call(), "the transaction would lie beyond the largest time, " +
                         format_steps(max_step, options.resolution_fs));
        return false;
    }
    return true;
}

// ---- The actions. ----

// A transaction after `delay`, not yet on a driver (sqs_activate_driver puts it on one).
inline transaction *Kernel::Impl::start_transaction(int64_t delay, int64_t value)
{
    transaction *t = queue.allocate();
    t->time = delay;
    t->value = static_cast<uint64_t>(value);
    t->prev = t->next = nullptr;
    unattached = t;
    return t;
}

// The transaction from new_transaction becomes the only one of the driver's empty waveform;
// pending is t, the waveform's head.
inline void Kernel::Impl::activate(Driver &d, transaction *t)
{
    unattached = nullptr;
    t->time += tc;
    queue.start(d, t);
}

// LRM 10.5.2.2 on the driver: one new transaction at t_new, pulses rejected from
// reject_start on (reject_start == t_new: transport delay).
inline void Kernel::Impl::drive(Driver &d, uint64_t value, int64_t t_new, int64_t reject_start)
{
    queue.update(d, value, t_new, reject_start);
    d.rec.pending = d.head;
}

// ---- The fast paths. ----

inline transaction *Kernel::Impl::new_transaction(int64_t delay, int64_t value)
{
    // The pool's growth on the checked path: the fast one then makes no call.
    if (body != &no_body && !unattached && delay_fits(delay) && queue.has_free()) [[likely]]
        return start_transaction(delay, value);
    return new_transaction_checked(delay, value);
}

inline void Kernel::Impl::activate_driver(driver_record *dr)
{
    Driver *d = usable_driver(dr);
    transaction *t = unattached;
    if (d && t && dr->pending == t && !d->head && fits(d, t->value)) [[likely]]
        return activate(*d, t);
    activate_driver_checked(dr);
}

// Delay 0: every old transaction lies at or after the new one's time (step a of the update),
// and the reject limit is 0.
inline void Kernel::Impl::assign0d(driver_record *dr, int64_t value)
{
    Driver *d = usable_driver(dr);
    if (d && fits(d, static_cast<uint64_t>(value))) [[likely]]
        return drive(*d, static_cast<uint64_t>(value), tc, tc);
    assign0d_checked(dr, value);
}

// Inertial delay: the reject limit is the delay.
inline void Kernel::Impl::inertial(driver_record *dr, int64_t value, int64_t delay)
{
    Driver *d = usable_driver(dr);
    if (d && fits(d, static_cast<uint64_t>(value)) && delay_fits(delay)) [[likely]]
        return drive(*d, static_cast<uint64_t>(value), tc + delay, tc);
    inertial_checked(dr, value, delay);
}

// ---- The checked paths: the first check that fails is recorded, else the same action. ----

[[gnu::cold, gnu::noinline]] transaction *Kernel::Impl::new_transaction_checked(int64_t delay, int64_t value)
{
    const auto call = [&] {
        return strprintf("new_transaction(%" PRId64 ", %" PRId64 ")", delay, value);
    };
    if (fault)
        return &scratch;
    if (phase != Phase::body) {
        fail(call(), "called outside a process body");
        return &scratch;
    }
    if (unattached) {
        fail(call(), "the previous new_transaction was not passed to sqs_activate_driver");
        return &scratch;
    }
    if (!valid_delay(delay, call))
        return &scratch;
    return start_transaction(delay, value);
}

[[gnu::cold, gnu::noinline]] void Kernel::Impl::activate_driver_checked(driver_record *dr)
{
    const auto call = [&] { return "sqs_activate_driver(" + describe(dr) + ")"; };
    Driver *d = own_driver(dr, call);
    if (!d)
        return;
    transaction *t = unattached;
    if (!t)
        return fail(call(), "no transaction from new_transaction to activate");
    if (dr->pending != t)
        return fail(call(), "pending is " + pointer_text(dr->pending) + ", not the transaction " +
                                pointer_text(t) + " new_transaction returned");
    if (d->head)
        return fail(call(), "the driver already has a projected waveform (pending was overwritten)");
    if (!valid_value(d, t->value, [&] { return call() + " of value " + std::to_string(t->value); }))
        return;
    activate(*d, t);
}

[[gnu::cold, gnu::noinline]] void Kernel::Impl::assign0d_checked(driver_record *dr, int64_t value)
{
    const auto call = [&] { return strprintf("assign0d_one_tr(%s, %" PRId64 ")", describe(dr).c_str(), value); };
    Driver *d = own_driver(dr, call);
    if (d && valid_value(d, static_cast<uint64_t>(value), call))
        drive(*d, static_cast<uint64_t>(value), tc, tc);
}

[[gnu::cold, gnu::noinline]] void Kernel::Impl::inertial_checked(driver_record *dr, int64_t value, int64_t delay)
{
    const auto call = [&] {
        return strprintf("inertial_assign_driver_n0_one_tr(%s, %" PRId64 ", %" PRId64 ")", describe(dr).c_str(),
                         value, delay);
    };
    Driver *d = own_driver(dr, call);
    if (d && valid_value(d, static_cast<uint64_t>(value), call) && valid_delay(delay, call))
        drive(*d, static_cast<uint64_t>(value), tc + delay, tc);
}

// The general assignment has no fast path: its checks, then the action.
void Kernel::Impl::assign_general(driver_record *dr, int64_t value, int64_t delay, int64_t reject)
{
    const auto call = [&] {
        return strprintf("assign_driver(%s, %" PRId64 ", %" PRId64 ", %" PRId64 ")", describe(dr).c_str(), value,
                         delay, reject);
    };
    Driver *d = own_driver(dr, call);
    if (!d || !valid_value(d, static_cast<uint64_t>(value), call) || !valid_delay(delay, call))
        return;
    if (reject < 0 || reject > delay)
        return fail(call(), "pulse rejection limit out of range 0..delay");
    drive(*d, static_cast<uint64_t>(value), tc + delay, tc + delay - reject);
}

inline void Kernel::Impl::desactivate(process_record *p)
{
    if (p == body->process || fault) [[likely]]
        return;
    desactivate_checked(p);
}

[[gnu::cold, gnu::noinline]] void Kernel::Impl::desactivate_checked(process_record *p)
{
    if (phase != Phase::body)
        return fail("sqs_desactivate_process(" + describe(p) + ")", "called outside a process body");
    if (p != &current->rec)
        return fail("sqs_desactivate_process(" + describe(p) + ")", "not the record of the running process");
}

void assign_driver(driver_record *driver, int64_t value, int64_t delay, int64_t reject)
{
    if (active_kernel)
        active_kernel->assign_general(driver, value, delay, reject);
}

}  // namespace simhost

// ---- Host functions. ----

namespace {

using simhost::active_kernel;

// A model calling its host with no simulation set up: say so once and do nothing.
bool no_kernel(const char *fn)
{
    if (active_kernel)
        return false;
    static bool told = false;
    if (!told) {
        std::fprintf(stderr, "simhost: %s called with no simulation running; ignored\n", fn);
        told = true;
    }
    return true;
}

transaction orphan{};

}  // namespace

extern "C" {

void set_nb_drivers(process_record *process, int32_t n)
{
    if (!no_kernel(__func__))
        active_kernel->set_nb_drivers(process, n);
}

void add_driver_in_process(process_record *process, int32_t i, int32_t signal)
{
    if (!no_kernel(__func__))
        active_kernel->add_driver(__func__, process, i, signal, false);
}

void add_driver_in_proc_portout_one_source(process_record *process, int32_t i, int32_t signal)
{
    if (!no_kernel(__func__))
        active_kernel->add_driver(__func__, process, i, signal, true);
}

void alloc_sensitivity_map(process_record *process, int32_t n)
{
    if (!no_kernel(__func__))
        active_kernel->alloc_sensitivity_map(process, n);
}

void add_process_in_port_wake_up_list(process_record *process, int32_t slot, int32_t signal)
{
    if (!no_kernel(__func__))
        active_kernel->add_wake_up(process, slot, signal);
}

void *vams_calloc(int32_t count, int32_t size)
{
    return no_kernel(__func__) ? nullptr : active_kernel->vams_calloc(count, size);
}

void sqs_desactivate_process(process_record *process)
{
    if (!no_kernel(__func__))
        active_kernel->desactivate(process);
}

transaction *new_transaction(int64_t delay, int64_t value)
{
    return no_kernel(__func__) ? &orphan : active_kernel->new_transaction(delay, value);
}

void sqs_activate_driver(driver_record *driver)
{
    if (!no_kernel(__func__))
        active_kernel->activate_driver(driver);
}

void assign0d_one_tr(driver_record *driver, int64_t value)
{
    if (!no_kernel(__func__))
        active_kernel->assign0d(driver, value);
}

void inertial_assign_driver_n0_one_tr(driver_record *driver, int64_t value, int64_t delay)
{
    if (!no_kernel(__func__))
        active_kernel->inertial(driver, value, delay);
}

int ac_gcc_error_message(int32_t code, const char *text)
{
    ++simhost::ac_message_count;
    const std::string when = active_kernel ? " at " + active_kernel->time_text() : std::string();
    std::fprintf(stderr, "simhost: AC runtime%s: %s%s\n", when.c_str(), text ? text : "(no message)",
                 code ? (" (code " + std::to_string(code) + ")").c_str() : "");
    return 0;
}

// The transfer-function accessor. The models this host runs declare no transfer functions, so
// no key names one: the accessor's operand is its value, and *re and *im are left as they are.
int get_fnz_ac_deriv(uint32_t /*key*/, double * /*re*/, double * /*im*/) { return 0; }

}  // extern "C"

// ---- C library functions taken from the host (HOST_LIBC_FUNCTIONS). ----
// A model imports cbrt by its C name; the host gives it the AC runtime's correctly rounded
// cube root, so that ac_cbrt gives the same bits under every host program and on every
// platform. The model's own relocation of cbrt is bound to __acm_cbrt once it is loaded
// (model_library_imports.cpp), whatever the loader found first; libsimhost's exported cbrt
// serves what resolves the name before that (the program, the Windows build's host).
extern "C" double cbrt(double x) noexcept
{
    return __acm_cbrt(x);
}
