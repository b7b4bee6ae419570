// X**Y with a real exponent and a real or integer base, and a complex base to an integer
// power with its Jacobian variant.
#include <math.h>

#include "ac/ac_internal.h"

// The domain tests of real_pow and int_real_pow; the power itself is always pow(x, y).
//   x = 0 and y <= 0:           "X = 0.0 and Y <= 0.0 in function X**Y"
//   x < 0 and frac(y) != 0.0:   "X < 0.0 and Y non integer in function X**Y" (a NaN y too)
static void check_real_pow(bool zero, bool negative, double y)
{
    if (zero && y <= 0.0) {
        __ac_report(AC_MSG_POW_ZERO_BASE);
    } else if (negative) {
        double whole;
        if (!(modf(y, &whole) == 0.0))
            __ac_report(AC_MSG_POW_NEGATIVE_BASE);
    }
}

// x^n = |x|^n (cos n theta + i sin n theta), theta = arg x, with |x| the plain
// sqrt(re^2 + im^2): it overflows for a part above ~1.34e154, and inf sin(0) is NaN.
static ac_complex int_pow_polar(ac_complex x, int64_t n)
{
    const double dn = (double)n;
    const double r = sqrt(x.re * x.re + x.im * x.im);
    const double p = __acm_pow(r, dn);
    const double theta = __acm_atan2(x.im, x.re);
    const double phi = theta * dn;
    const acm_sincos_pair sc = __acm_sincos(phi);
    const double s = sc.sin, c = sc.cos;
    return {c * p, s * p};
}

extern "C" {

double real_pow(double x, double y)
{
    check_real_pow(x == 0.0, x < 0.0, y);
    return __acm_pow(x, y);
}

double int_real_pow(int64_t x, double y)
{
    check_real_pow(x == 0, x < 0, y);
    return __acm_pow((double)x, y);
}

// A zero base: itself for n > 0. For n <= 0 the message, then (pow(0.0, n), +0): (1, 0) for
// n = 0, as 0.0**0.0 gives, and (+inf, 0) for n < 0, as int_real_pow(0, n) gives.
ac_complex ac_int_pow(ac_complex x, int64_t n)
{
    if (x.re == 0.0 && x.im == 0.0) {
        if (n > 0)
            return x;
        __ac_report(AC_MSG_POW_ZERO_BASE);
        return {__acm_pow(0.0, (double)n), 0.0};
    }
    return int_pow_polar(x, n);
}

ac_complex jac_ac_int_pow(ac_complex x, int64_t n)
{
    if (x.re == 0.0 && x.im == 0.0)
        return x;
    return int_pow_polar(x, n);
}

}  // extern "C"
