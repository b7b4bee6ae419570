// The modulus is file-local to its source; this unit compiles that source once more to reach
// it. Linked before the runtime archive, it supplies every function of that source, so the
// archive's copy is never pulled in.
#include "ac/ac_polar.cpp"

extern "C" double test_ac_module(double re, double im)
{
    return ac_module(re, im);
}
