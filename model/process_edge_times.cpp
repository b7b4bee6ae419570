// Process 1: for every input with an event, the time of the event and of its rising or
// falling edge, on the input's event_time, rise_time and fall_time signals.
#include "model/process_support.h"

namespace {

// The three tests of each input in `events` (bit k: input k), in increasing order, each
// reading its operands afresh.
[[gnu::noinline]] void record_edges(process_record *process, uint32_t events)
{
    for (; events != 0; events &= events - 1) {
        const int32_t k = std::countr_zero(events);
        const int32_t input = PD_SIG_INPUT_0 + k;
        if (has_event(process, input))
            assign_zero_delay(process, 3 * k, now_bits());
        if (rising_edge(process, input))
            assign_zero_delay(process, 3 * k + 1, now_bits());
        if (falling_edge(process, input))
            assign_zero_delay(process, 3 * k + 2, now_bits());
    }
}

}  // namespace

// An input without an event fails all three tests at their first operand, so the fourteen
// event bits are read first, in one pass (no host call made during an activation sets one),
// and an activation in which no input has an event costs that pass alone.
extern "C" void exec_process__1(process_record *process)
{
    sqs_desactivate_process(process);
    uint32_t events = 0;
    for (int32_t k = 0; k < PD_INPUTS; ++k)
        events |= static_cast<uint32_t>(has_event(process, PD_SIG_INPUT_0 + k)) << k;
    if (events != 0)
        record_edges(process, events);
}
