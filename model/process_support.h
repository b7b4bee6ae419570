/* Signal access and the assignment protocol shared by the model's process bodies. */
#ifndef MODEL_PROCESS_SUPPORT_H
#define MODEL_PROCESS_SUPPORT_H

#include <bit>
#include <cstdint>

#include "model/pin_delay.h"

namespace {

inline bool has_event(const process_record *p, int32_t sig)
{
    return (p->signals[sig]->state->flags & SIGNAL_FLAG_EVENT) != 0;
}

inline int32_t code_now(const process_record *p, int32_t sig) { return *p->signals[sig]->value; }
inline int32_t code_before(const process_record *p, int32_t sig) { return *p->signals[sig]->last_value; }
inline int32_t to_x01(int32_t code) { return std_ulogic_cvt_to_x01[code]; }

// IEEE 1164 rising_edge / falling_edge, operands read left to right with short-circuit.
inline bool rising_edge(const process_record *p, int32_t sig)
{
    return has_event(p, sig) && to_x01(code_now(p, sig)) == SL_1 && to_x01(code_before(p, sig)) == SL_0;
}

inline bool falling_edge(const process_record *p, int32_t sig)
{
    return has_event(p, sig) && to_x01(code_now(p, sig)) == SL_0 && to_x01(code_before(p, sig)) == SL_1;
}

// A driver with no pending transaction starts a projected waveform; otherwise the host's
// assignment function for the kind of assignment updates the one it has.
inline void assign_zero_delay(process_record *p, int32_t drv, int64_t value)
{
    driver_record *d = p->drivers[drv];
    if (d->pending == nullptr) {
        d->pending = new_transaction(0, value);
        sqs_activate_driver(d);
    } else {
        assign0d_one_tr(d, value);
    }
}

inline void assign_inertial(process_record *p, int32_t drv, int64_t value, int64_t delay_fs)
{
    const int64_t steps = delay_fs / velk_mintr;  // truncates toward zero
    driver_record *d = p->drivers[drv];
    if (d->pending == nullptr) {
        d->pending = new_transaction(steps, value);
        sqs_activate_driver(d);
    } else {
        inertial_assign_driver_n0_one_tr(d, value, steps);
    }
}

inline int64_t now_bits() { return std::bit_cast<int64_t>(sim_anow); }

}  // namespace

#endif /* MODEL_PROCESS_SUPPORT_H */
