/* An AND gate and a follower, written in C11 as a model compiler emits C. Signals: 0 y (out),
 * 1 a (in), 2 b (in), 3 b_late (out). Process 1 'gate' numbers its sensitivity slots by signal
 * (slots 1 and 2 of a map of 3, slot 0 left empty) and drives y <= a and b after 1 ns;
 * process 2 'follow' numbers its one slot densely and drives b_late <= b after 2 ns. */
#include "host/descriptor.h"
#include "host/host_interface.h"
#include "host/records.h"

enum { SIG_Y, SIG_A, SIG_B, SIG_B_LATE };
enum { SL_X = 1, SL_0 = 2, SL_1 = 3 };

/* The driver's next value after `ns` nanoseconds, inertial. */
static void assign(process_record *p, int32_t driver, int64_t value, int64_t ns)
{
    driver_record *d = p->drivers[driver];
    const int64_t delay = ns * 1000000 / velk_mintr;
    if (!d->pending) {
        d->pending = new_transaction(delay, value);
        sqs_activate_driver(d);
    } else {
        inertial_assign_driver_n0_one_tr(d, value, delay);
    }
}

static int32_t x01(const process_record *p, int32_t signal) { return std_ulogic_cvt_to_x01[*p->signals[signal]->value]; }

static void gate_body(process_record *p)
{
    const int32_t a = x01(p, SIG_A), b = x01(p, SIG_B);
    sqs_desactivate_process(p);
    assign(p, 0, a == SL_0 || b == SL_0 ? SL_0 : a == SL_1 && b == SL_1 ? SL_1 : SL_X, 1);
}

static void follow_body(process_record *p)
{
    sqs_desactivate_process(p);
    assign(p, 0, *p->signals[SIG_B]->value, 2);
}

static void elaborate(process_record *p, int32_t phase)
{
    switch (phase) {
    case 1:
        p->body = gate_body;
        set_nb_drivers(p, 1);
        add_driver_in_proc_portout_one_source(p, 0, SIG_Y);
        alloc_sensitivity_map(p, 3);
        add_process_in_port_wake_up_list(p, SIG_A, SIG_A);
        add_process_in_port_wake_up_list(p, SIG_B, SIG_B);
        break;
    case 2:
        p->body = follow_body;
        set_nb_drivers(p, 1);
        add_driver_in_process(p, 0, SIG_B_LATE);
        alloc_sensitivity_map(p, 1);
        add_process_in_port_wake_up_list(p, 0, SIG_B);
        break;
    default: break;
    }
}

MODEL_EXPORT const model_descriptor elab_funcs = {elaborate, 0, 0, 0, 0, 0};
