// Process 2: input_0 to output with inertial delay, 23 ns when input_0 falls at the time
// input_1 fell, otherwise 25 ns when input_2 rose at the current time.
#include "model/process_support.h"

namespace {
constexpr int64_t delay_after_input_1_fall_fs = 23'000'000;
constexpr int64_t delay_after_input_2_rise_fs = 25'000'000;
constexpr int32_t output_driver = 0;
}  // namespace

extern "C" void exec_process__2(process_record *process)
{
    sqs_desactivate_process(process);

    auto *vars = static_cast<process2_variables *>(process->variable_blocks[0]);
    // Raw codes, no X01 mapping: 'L' is not '0' and 'H' is not '1'.
    vars->input_1_4_flag = (code_now(process, PD_SIG_INPUT_0 + 1) != SL_0 &&
                            code_now(process, PD_SIG_INPUT_0 + 4) != SL_1) ? 1 : 0;

    const int32_t fall_time_1 = PD_SIG_FALL_TIME_0 + 1;
    const int32_t rise_time_2 = PD_SIG_RISE_TIME_0 + 2;

    if (exec_subprg__0(sim_anow, process->signals[fall_time_1]->real_value, 0.0, process->context) &&
        falling_edge(process, PD_SIG_INPUT_0)) {
        assign_inertial(process, output_driver, static_cast<uint32_t>(code_now(process, PD_SIG_INPUT_0)),
                        delay_after_input_1_fall_fs);
        return;
    }
    if (exec_subprg__0(sim_anow, process->signals[rise_time_2]->real_value, 0.0, process->context))
        assign_inertial(process, output_driver, static_cast<uint32_t>(code_now(process, PD_SIG_INPUT_0)),
                        delay_after_input_2_rise_fs);
}
