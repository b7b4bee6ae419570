// Elaboration: the instance block, each process's body, drivers and sensitivity, and the
// closing phase. Nothing is checked: the host's calls are trusted.
#include "model/pin_delay.h"

extern "C" {
void *rg = nullptr;  // the instance block; the library's only writable static
}

namespace {

void elaborate_edge_times(process_record *process)
{
    process->body = exec_process__1;
    set_nb_drivers(process, PD_PROCESS_1_DRIVERS);
    for (int32_t k = 0; k < PD_INPUTS; ++k) {
        add_driver_in_process(process, 3 * k, PD_SIG_EVENT_TIME_0 + k);
        add_driver_in_process(process, 3 * k + 1, PD_SIG_RISE_TIME_0 + k);
        add_driver_in_process(process, 3 * k + 2, PD_SIG_FALL_TIME_0 + k);
    }
    alloc_sensitivity_map(process, PD_INPUTS);
    for (int32_t k = 0; k < PD_INPUTS; ++k)
        add_process_in_port_wake_up_list(process, PD_SIG_INPUT_0 + k, PD_SIG_INPUT_0 + k);
}

void elaborate_output_delay(process_record *process)
{
    process->body = exec_process__2;
    set_nb_drivers(process, PD_PROCESS_2_DRIVERS);
    add_driver_in_proc_portout_one_source(process, 0, PD_SIG_OUTPUT);
    alloc_sensitivity_map(process, 1);
    add_process_in_port_wake_up_list(process, PD_SIG_INPUT_0, PD_SIG_INPUT_0);
}

}  // namespace

extern "C" void elab_desent(process_record *process, int32_t phase)
{
    switch (phase) {
    case ELAB_PHASE_INSTANCE:
        rg = vams_calloc(1, PD_INSTANCE_BLOCK_SIZE);
        break;
    case 1:
        elaborate_edge_times(process);
        break;
    case 2:
        elaborate_output_delay(process);
        break;
    case ELAB_PHASE_CLOSE:
        process->closing_word = 0;
        break;
    default:
        break;
    }
}
