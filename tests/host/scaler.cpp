// A real scaler in C++, as generated code is built (no exceptions). Signals: 0 vin (real in,
// initially 0.0), 1 en (std_ulogic in), 2 vout (real out), 3 root (real out). Process 1
// 'scale' wakes on vin and en: vout <= 2 vin when en is '1', else 0.0, and root <= cbrt(vin),
// both after 1 ns. cbrt is the one the host gives models by its C name.
#include <math.h>

#include "host/descriptor.h"
#include "host/host_interface.h"
#include "host/records.h"

namespace {

enum { SIG_VIN, SIG_EN, SIG_VOUT, SIG_ROOT };
constexpr int32_t SL_1 = 3;

int64_t bits(double x)
{
    int64_t b;
    __builtin_memcpy(&b, &x, sizeof b);
    return b;
}

void assign(process_record *p, int32_t driver, double value)
{
    driver_record *d = p->drivers[driver];
    const int64_t delay = 1000000 / velk_mintr;
    if (!d->pending) {
        d->pending = new_transaction(delay, bits(value));
        sqs_activate_driver(d);
    } else {
        inertial_assign_driver_n0_one_tr(d, bits(value), delay);
    }
}

void scale_body(process_record *p)
{
    sqs_desactivate_process(p);
    const double vin = p->signals[SIG_VIN]->real_value;
    assign(p, 0, std_ulogic_cvt_to_x01[*p->signals[SIG_EN]->value] == SL_1 ? 2.0 * vin : 0.0);
    assign(p, 1, cbrt(vin));
}

void elaborate(process_record *p, int32_t phase)
{
    if (phase != 1)
        return;
    p->body = scale_body;
    set_nb_drivers(p, 2);
    add_driver_in_proc_portout_one_source(p, 0, SIG_VOUT);
    add_driver_in_proc_portout_one_source(p, 1, SIG_ROOT);
    alloc_sensitivity_map(p, 2);
    add_process_in_port_wake_up_list(p, 0, SIG_VIN);
    add_process_in_port_wake_up_list(p, 1, SIG_EN);
}

}  // namespace

extern "C" MODEL_EXPORT const model_descriptor elab_funcs = {elaborate, nullptr, nullptr, nullptr, nullptr, nullptr};
