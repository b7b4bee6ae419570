// The modulus and what is built on the polar form: square and cube roots, the exponential
// with its linear continuation above 40, and the logarithms.
#include <math.h>

#include "ac/ac_internal.h"
#include "host/host_interface.h"

extern "C" {

// Where the exponential is continued by its tangent line: C = e^40 rounded as written, the
// value and the slope of the line at the knee.
static const double exp_knee = 40.0;
static const double exp_at_knee = 2.35385266837002e17;

// sqrt(z) = sqrt(|z|) (cos(theta/2) + i sin(theta/2)), theta = arg z, even for real or
// imaginary z: sqrt(-4) has real part cos(pi/2) 2, not 0. sqrt(+-0 +-0i) = (+0, +0).
ac_complex ac_sqrt(ac_complex z)
{
    if (z.re == 0.0 && z.im == 0.0)
        return {0.0, 0.0};
    const double r = sqrt(ac_module(z.re, z.im));
    const double theta = __acm_atan2(z.im, z.re) / 2.0;
    const acm_sincos_pair sc = __acm_sincos(theta);
    const double s = sc.sin, c = sc.cos;
    return {c * r, s * r};
}

// cbrt(z) = cbrt(|z|) (cos(theta/3) + i sin(theta/3)): the principal root, so cbrt(-8) is
// 1 + i sqrt(3), not -2. The real cube root is the host's.
ac_complex ac_cbrt(ac_complex z)
{
    if (z.re == 0.0 && z.im == 0.0)
        return {0.0, 0.0};
    const double r = cbrt(ac_module(z.re, z.im));
    const double theta = __acm_atan2(z.im, z.re) / 3.0;
    const acm_sincos_pair sc = __acm_sincos(theta);
    const double s = sc.sin, c = sc.cos;
    return {c * r, s * r};
}

// exp(x) for x <= 40; above, (x - 40) C + C, which grows linearly and overflows only past
// about 7.6e290. The pieces differ at 40 by less than one part in 1e13.
double math_real_exp(double x)
{
    if (x > exp_knee)
        return (x - exp_knee) * exp_at_knee + exp_at_knee;
    return __acm_exp(x);
}

// exp(x + iy) = m (cos y + i sin y), m = math_real_exp(x)
ac_complex ac_exp(ac_complex z)
{
    const double m = math_real_exp(z.re);
    const acm_sincos_pair sc = __acm_sincos(z.im);
    const double s = sc.sin, c = sc.cos;
    return {c * m, s * m};
}

// log z = log|z| + i arg z. Zero is reported, then gives (-inf, 0).
ac_complex ac_log_n(ac_complex z)
{
    if (z.re == 0.0 && z.im == 0.0)
        __ac_report(AC_MSG_LOG_NUL);
    return {__acm_log(ac_module(z.re, z.im)), __acm_atan2(z.im, z.re)};
}

// log_base z = (log|z| + i arg z) k, k = 1/log(base): a product with the reciprocal, so
// log_2 8 = 2.9999999999999996. A zero z or base is reported once; base 0 gives k = -0.
ac_complex ac_log_base(ac_complex z, double base)
{
    if ((z.re == 0.0 && z.im == 0.0) || base == 0.0)
        __ac_report(AC_MSG_LOG_NUL);
    const double k = 1.0 / __acm_log(base);
    return {__acm_log(ac_module(z.re, z.im)) * k, __acm_atan2(z.im, z.re) * k};
}

}  // extern "C"
