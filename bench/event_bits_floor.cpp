// The floor of an activation in which no input has an event: the deactivation call every body
// makes, then the fourteen event bits read through the same records, nothing else. Built with
// the model's flags.
#include "model/pin_delay.h"

extern "C" int32_t floor_read_event_bits(process_record *process)
{
    sqs_desactivate_process(process);
    int32_t any = 0;
    for (int32_t k = 0; k < PD_INPUTS; ++k)
        any |= process->signals[PD_SIG_INPUT_0 + k]->state->flags & SIGNAL_FLAG_EVENT;
    return any;
}
