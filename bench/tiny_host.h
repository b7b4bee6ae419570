// A minimal simulation host for microbenchmarks of the model's process bodies.
//
// It lays out the records the way a kernel does and implements every host function as the
// least work a real host must do there: a store, a pointer bump, a table lookup. Nothing is
// logged and nothing is checked, so a benchmark measures the model's own cost plus the floor
// of any host's.
#pragma once

#include <cstdint>

#include "model/pin_delay.h"

namespace bench {

// Records, elaborated through elab_desent as a host does.
void host_reset();
process_record *host_process(int number);  // 1 or 2
driver_record *host_driver(int process, int index);

void host_set_signal(int sig, int32_t now, int32_t before, bool event);
void host_set_real(int sig, double value);

// When set, sqs_activate_driver applies the new transaction at once (pending back to null),
// so every assignment takes the new_transaction path; when clear, pending stays set and later
// assignments take the host's assign/inertial path.
void host_apply_at_once(bool on);

}  // namespace bench
