// Process 1: for every input with an event, the time of the event and of its rising or
// falling edge, on the input's event_time, rise_time and fall_time signals.
#include "model/process_support.h"

extern "C" void exec_process__1(process_record *process)
{
    sqs_desactivate_process(process);
    for (int32_t k = 0; k < PD_INPUTS; ++k) {
        const int32_t input = PD_SIG_INPUT_0 + k;
        if (has_event(process, input))
            assign_zero_delay(process, 3 * k, now_bits());
        if (rising_edge(process, input))
            assign_zero_delay(process, 3 * k + 1, now_bits());
        if (falling_edge(process, input))
            assign_zero_delay(process, 3 * k + 2, now_bits());
    }
}
