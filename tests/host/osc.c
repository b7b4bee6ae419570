/* A clock with no input ports, written in C99 as a model compiler emits C. Signal 0 clk (out,
 * initially '0'). Process 1 'osc' wakes on clk and inverts it after 5 ns, eight times: its
 * variable block counts the edges, and once there are eight the run has nothing left to do. */
#include "host/descriptor.h"
#include "host/host_interface.h"
#include "host/records.h"

enum { SL_0 = 2, SL_1 = 3, EDGES = 8 };

static void osc_body(process_record *p)
{
    int32_t *edges = (int32_t *)p->variable_blocks[0];
    driver_record *d = p->drivers[0];
    const int64_t delay = 5 * 1000000 / velk_mintr;
    const int64_t next = *p->signals[0]->value == SL_0 ? SL_1 : SL_0;
    sqs_desactivate_process(p);
    if (*edges == EDGES)
        return;
    ++*edges;
    if (!d->pending) {
        d->pending = new_transaction(delay, next);
        sqs_activate_driver(d);
    } else {
        inertial_assign_driver_n0_one_tr(d, next, delay);
    }
}

static void elaborate(process_record *p, int32_t phase)
{
    if (phase != 1)
        return;
    p->body = osc_body;
    set_nb_drivers(p, 1);
    add_driver_in_proc_portout_one_source(p, 0, 0);
    alloc_sensitivity_map(p, 1);
    add_process_in_port_wake_up_list(p, 0, 0);
}

MODEL_EXPORT const model_descriptor elab_funcs = {elaborate, 0, 0, 0, 0, 0};
