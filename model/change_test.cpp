// Subprogram 0, the change test, and the table of the model's real subprograms.
#include "model/pin_delay.h"

// b equals a, or lies less than c before a. The context word is not read.
extern "C" int32_t exec_subprg__0(double a, double b, double c, int32_t /*context*/)
{
    if (a == b)
        return 1;
    return c > a - b ? 1 : 0;
}

extern "C" const change_test_fn code_suprgs[1] = {exec_subprg__0};
