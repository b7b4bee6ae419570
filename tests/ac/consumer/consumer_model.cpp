// A model's use of the installed runtime.
#include <ac/ac_functions.h>

extern "C" __attribute__((visibility("default"))) int consumer_eval(double *out)
{
    const ac_complex q = ac_div({-5.0, 10.0}, {1.0, 2.0});          // (3, 4)
    const ac_complex r = ac_sqrt({3.0, 4.0});                       // (2, 1)
    const ac_complex t = sim_ztf_get_ac_quor_numden(42u, {1.0, 1.0});  // what the host writes
    out[0] = q.re;
    out[1] = q.im;
    out[2] = r.re;
    out[3] = r.im;
    out[4] = t.re;
    out[5] = t.im;
    return static_cast<int>(phys_ac_div(5, {0.0, 1.0}) == INT64_MIN);  // reports once
}
