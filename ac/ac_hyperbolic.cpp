// Hyperbolic sine, cosine and tangent and their inverses. The clamped real sinh and cosh that
// the sines and cosines (here and in ac_circular.cpp) are built on are in ac_internal.h.
#include "ac/ac_internal.h"

// Where the tangent saturates: for x > 40, |e^(2z)| >= e^80 and (w - 1)/(w + 1) is 1 to
// within 1e-34.
static const double th_saturation = 40.0;

extern "C" {

// sinh(x + iy) = cos y sinh x + i sin y cosh x, x clamped to [-50, 50]
ac_complex ac_sh(ac_complex z)
{
    const acm_sincos_pair sc = __acm_sincos(z.im);
    const double s = sc.sin, c = sc.cos;
    return {c * sinh_limit(z.re), s * cosh_limit(z.re)};
}

// cosh(x + iy) = cos y cosh x + i sin y sinh x, not clamped:
//   x = 0: (cos y, +0)
//   y = 0: e = e^x, ((1/e + e) 0.5, +0)
//   else:  e = e^x, r = 1/e, (cos y 0.5 (e + r), sin y 0.5 (e - r))
// e or 1/e overflows above |x| ~ 709.78.
ac_complex ac_ch(ac_complex z)
{
    if (z.re == 0.0)
        return {__acm_cos(z.im), 0.0};
    const double e = __acm_exp(z.re);
    if (z.im == 0.0)
        return {(1.0 / e + e) * 0.5, 0.0};
    const double r = 1.0 / e;
    const acm_sincos_pair sc = __acm_sincos(z.im);
    const double s = sc.sin, c = sc.cos;
    return {c * 0.5 * (e + r), s * 0.5 * (e - r)};
}

// tanh z = (w - 1)/(w + 1), w = e^(2z) through ac_exp's limited exponential; 1 for x > 40.
// Large negative x needs no case: w tends to 0 and the quotient to -1.
ac_complex ac_th(ac_complex z)
{
    if (z.re > th_saturation)
        return {1.0, 0.0};
    const ac_complex w = ac_exp(ac_real_mul(z, 2.0));
    return ac_div(ac_real_sub(w, 1.0), ac_real_add(w, 1.0));
}

// asinh z = log(z + sqrt(z^2 + 1)), literally: no guard against cancellation, so
// asinh(-1e9) takes the log of an exact 0 (z^2 + 1 rounds to z^2) and reports it.
ac_complex ac_ash(ac_complex z)
{
    ac_complex s = ac_mul(z, z);
    s.re = s.re + 1.0;
    return ac_log_n(ac_add(z, ac_sqrt(s)));
}

// acosh z = log(z + sqrt(z^2 - 1)), literally.
ac_complex ac_ach(ac_complex z)
{
    ac_complex s = ac_mul(z, z);
    s.re = s.re - 1.0;
    return ac_log_n(ac_add(z, ac_sqrt(s)));
}

// atanh z = log((1 + z)/(1 - z)) / 2. At z = -1 the log of 0 reports; at z = 1 the divisor
// is 0 and ac_div gives NaN parts without a message.
ac_complex ac_ath(ac_complex z)
{
    const ac_complex n = {z.re + 1.0, z.im};
    const ac_complex d = {1.0 - z.re, -z.im};
    const ac_complex l = ac_log_n(ac_div(n, d));
    return {l.re * 0.5, l.im * 0.5};
}

}  // extern "C"
