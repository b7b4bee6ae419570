// A deliberately faulty model library: each elaboration phase selects one way of breaking the
// host protocol. Signals: 0 a (input), 1 y (std_ulogic output), 2 r (real). The process drives
// y (driver 0) and r (driver 1) and wakes on a. Real subprogram 0 divides its first operand by
// its second as integers (a division by zero raises SIGFPE).
#include <cstdint>

#include "host/descriptor.h"
#include "host/records.h"

namespace {

enum Fault {
    healthy = 1,
    body_never_set = 10,
    driver_index_out_of_range,   // more drivers than declared
    driver_signal_out_of_range,
    slot_out_of_range,
    wake_signal_out_of_range,
    negative_driver_count,
    driver_never_added,
    driver_on_input,
    second_driver_on_signal,
    not_the_elaborated_record,
    bad_driver_pointer = 30,
    negative_delay,
    bad_std_ulogic_value,
    zero_delay_loop,
    transaction_never_activated,
    pending_not_stored,
    wrong_record_deactivated,
    body_cleared,
    driver_call_outside_body,
    time_overflow,
    body_not_code,
    // Faults raised by the model's own code, at the process's second wake (a falls) or in
    // its elaboration: what the host cannot check beforehand.
    null_dereference,
    division_by_zero,
    elaboration_crash,
};

// Values the compiler cannot see through: the faults happen at run time, as written.
int32_t *volatile null_target = nullptr;
volatile int32_t zero = 0;
volatile int32_t sink = 1;

int32_t fault = healthy;

void assign(process_record *p, int32_t drv, int64_t value, int64_t delay)
{
    driver_record *d = p->drivers[drv];
    if (!d->pending) {
        d->pending = new_transaction(delay, value);
        sqs_activate_driver(d);
    } else {
        inertial_assign_driver_n0_one_tr(d, value, delay);
    }
}

// UndefinedBehaviorSanitizer would report the faults before they happen.
__attribute__((no_sanitize("undefined"))) void body(process_record *p)
{
    sqs_desactivate_process(p);
    if (fault != zero_delay_loop && !(p->signals[0]->state->flags & SIGNAL_FLAG_EVENT))
        return;
    const bool second_wake = *p->signals[0]->value == 2;  // a is '0'
    switch (fault) {
    case null_dereference:
        if (second_wake)
            *null_target = 1;
        assign(p, 0, 3, 1);
        break;
    case division_by_zero:
        if (second_wake)
            sink = sink / zero;  // not 1 / zero, which compiles to a comparison
        assign(p, 0, 3, 1);
        break;
    case bad_driver_pointer:
        assign0d_one_tr(reinterpret_cast<driver_record *>(reinterpret_cast<char *>(p->drivers[0]) + 8), 3);
        break;
    case negative_delay: assign(p, 0, 3, -5); break;
    case bad_std_ulogic_value: assign(p, 0, 42, 1); break;
    case zero_delay_loop:
        // The process wakes on y and inverts it at zero delay: a loop in one time step.
        assign(p, 0, *p->signals[1]->value == 3 ? 2 : 3, 0);
        break;
    case transaction_never_activated: p->drivers[0]->pending = new_transaction(1, 3); break;
    case pending_not_stored:
        new_transaction(1, 3);
        sqs_activate_driver(p->drivers[0]);
        break;
    case wrong_record_deactivated: sqs_desactivate_process(reinterpret_cast<process_record *>(p->drivers)); break;
    case body_cleared: p->body = nullptr; break;
    case time_overflow: assign(p, 1, 0, INT64_MAX - 3); break;
    default: assign(p, 0, 3, 1); break;
    }
}

__attribute__((no_sanitize("undefined"))) void elaborate(process_record *p, int32_t phase)
{
    if (phase == 0) {
        vams_calloc(1, 4);
        return;
    }
    if (phase < 1)
        return;
    fault = phase;
    if (fault == elaboration_crash)
        *null_target = 1;
    if (fault == driver_call_outside_body) {
        assign0d_one_tr(reinterpret_cast<driver_record *>(p), 1);
        return;
    }
    if (fault == body_not_code)
        p->body = reinterpret_cast<process_body>(&fault);  // data, not code
    else if (fault != body_never_set)
        p->body = body;
    set_nb_drivers(p, fault == negative_driver_count ? -1 : 2);
    add_driver_in_process(p, fault == driver_index_out_of_range ? 2 : 0,
                          fault == driver_signal_out_of_range ? 57 : fault == driver_on_input ? 0 : 1);
    if (fault != driver_never_added)
        add_driver_in_process(p, 1, fault == second_driver_on_signal ? 1 : 2);
    alloc_sensitivity_map(fault == not_the_elaborated_record ? reinterpret_cast<process_record *>(p->drivers) : p,
                          fault == zero_delay_loop ? 2 : 1);
    add_process_in_port_wake_up_list(p, fault == slot_out_of_range ? 1 : 0, fault == wake_signal_out_of_range ? -1 : 0);
    if (fault == zero_delay_loop)
        add_process_in_port_wake_up_list(p, 1, 1);
}

__attribute__((no_sanitize("undefined"))) int32_t divide(double a, double b, double, int32_t) { return static_cast<int32_t>(a) / static_cast<int32_t>(b); }

const void *const real_subprograms[] = {reinterpret_cast<const void *>(divide)};

}  // namespace

// FAULTY_DESCRIPTOR builds libraries whose elab_funcs is not a descriptor the host can use.
#if FAULTY_DESCRIPTOR == 1  // a function
extern "C" MODEL_EXPORT void elab_funcs(void) {}
#elif FAULTY_DESCRIPTOR == 2  // an int
extern "C" MODEL_EXPORT const int32_t elab_funcs = 7;
#elif FAULTY_DESCRIPTOR == 3  // a descriptor whose elaboration function is data
extern "C" MODEL_EXPORT const model_descriptor elab_funcs = {reinterpret_cast<elaborate_fn>(&fault), nullptr,
                                                             nullptr, nullptr, nullptr, nullptr};
#elif FAULTY_DESCRIPTOR == 4  // too small: three slots
extern "C" MODEL_EXPORT const void *const elab_funcs[3] = {reinterpret_cast<const void *>(elaborate), nullptr, nullptr};
#else
extern "C" MODEL_EXPORT const model_descriptor elab_funcs = {elaborate, nullptr, real_subprograms, nullptr, nullptr, nullptr};
#endif
