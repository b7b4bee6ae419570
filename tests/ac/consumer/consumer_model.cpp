// A model's use of the installed runtime.
#include <ac/ac_functions.h>

// Names of the model's own that the runtime uses inside: the runtime's are static or in its
// reserved space, so these neither clash with it at link time nor capture its calls.
extern "C" {
const char *ac_messages[1] = {"the model's"};
void ac_report(int) {}
double ac_module(double, double) { return -1.0; }
double sinh_limit(double) { return -2.0; }
double cosh_limit(double) { return -3.0; }
double acm_exp(double) { return -4.0; }
double acm_sin(double) { return -5.0; }
double acm_cos(double) { return -6.0; }
double acm_atan2(double, double) { return -7.0; }
}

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
    const ac_complex e = ac_exp({0.0, 0.0});                        // (1, 0)
    const ac_complex s = ac_sh({0.0, 0.0});                         // (0, 0)
    out[6] = e.re + s.re + s.im + (ac_messages[0] ? 0.0 : 1.0);     // 1
    return static_cast<int>(phys_ac_div(5, {0.0, 1.0}) == INT64_MIN);  // reports once
}
