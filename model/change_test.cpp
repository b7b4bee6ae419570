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

// The change test over complex values, one runtime call per operator of the real version:
// a equals b, or the real part of a - b is less than that of c.
extern "C" int32_t ac_exec_subprg__0(ac_complex a, ac_complex b, ac_complex c)
{
    if (ac_eq(a, b))
        return 1;
    const ac_complex d = ac_sub(a, b);
    return ac_lt(d, c) ? 1 : 0;
}

extern "C" const ac_change_test_fn ac_code_suprgs[1] = {ac_exec_subprg__0};
