// X**Y with a complex exponent, or a complex base and a real exponent, and the Jacobian
// variants of all four.
#include "ac/ac_internal.h"

static bool is_zero(ac_complex z)
{
    return z.re == 0.0 && z.im == 0.0;
}

// b^y for a real base: pow(b, Re y) (cos t + i sin t), t = Im y log b. The modulus comes from
// pow, not from exp(Re y log b). A negative or NaN b gives NaN parts through log.
static ac_complex pow_polar(double b, ac_complex y)
{
    const double l = __acm_log(b);
    const double p = __acm_pow(b, y.re);
    const double t = y.im * l;
    const acm_sincos_pair sc = __acm_sincos(t);
    const double s = sc.sin, c = sc.cos;
    return {c * p, s * p};
}

// x^y = exp(y log x), the exponent as the left factor.
static ac_complex pow_log_exp_real(ac_complex x, double y)
{
    return ac_exp(real_ac_mul(y, ac_log_n(x)));
}

static ac_complex pow_log_exp(ac_complex x, ac_complex y)
{
    return ac_exp(ac_mul(y, ac_log_n(x)));
}

// What int_ac_pow and real_ac_pow give after "X <= 0.0 in function X**Y" (a base <= 0, Im y
// non-zero or NaN): ac_pow of the base as (x, +0), without its messages. That is (0, 0) for
// a zero base, and for a negative one exp(y (log|x| + i pi)), the principal value.
static ac_complex pow_nonpositive_base(double x, ac_complex y)
{
    if (x == 0.0)
        return {0.0, 0.0};
    return pow_log_exp({x, 0.0}, y);
}

extern "C" {

//   x = 0, y = 0: "Nul parameters in function X**Y", (1, 0) as 0.0**0.0
//   Im y = 0:     (int_real_pow(x, Re y), 0), with its messages
//   x > 0:        the polar formula
//   otherwise:    "X <= 0.0 in function X**Y", as ac_pow((x, 0), y)
ac_complex int_ac_pow(int64_t x, ac_complex y)
{
    if (x == 0 && is_zero(y)) {
        __ac_report(AC_MSG_POW_NUL);
        return {1.0, 0.0};
    }
    if (y.im == 0.0)
        return {int_real_pow(x, y.re), 0.0};
    if (x > 0)
        return pow_polar((double)x, y);
    __ac_report(AC_MSG_POW_NONPOSITIVE);
    return pow_nonpositive_base((double)x, y);
}

// The same rows for a real base; a NaN base takes the polar formula.
ac_complex real_ac_pow(double x, ac_complex y)
{
    if (x == 0.0 && is_zero(y)) {
        __ac_report(AC_MSG_POW_NUL);
        return {1.0, 0.0};
    }
    if (y.im == 0.0)
        return {real_pow(x, y.re), 0.0};
    if (x <= 0.0) {
        __ac_report(AC_MSG_POW_NONPOSITIVE);
        return pow_nonpositive_base(x, y);
    }
    return pow_polar(x, y);
}

//   x = 0, y <= 0: "X = 0.0 and Y <= 0.0 in function X**Y", then the formula on the zero
//                  base, whose ac_log_n reports "Nul parameter in function LOG()"
//   x = 0:         (0, 0), for y > 0 or NaN
//   otherwise:     exp(y log x)
ac_complex ac_real_pow(ac_complex x, double y)
{
    if (is_zero(x)) {
        if (!(y <= 0.0))
            return {0.0, 0.0};
        __ac_report(AC_MSG_POW_ZERO_BASE);
    }
    return pow_log_exp_real(x, y);
}

//   x = 0, y = 0: "Nul parameters in function X**Y", (1, 0) as 0.0**0.0
//   x = 0:        (0, 0), whatever the sign of Re y
//   y = 0:        (1, 0)
//   otherwise:    exp(y log x)
ac_complex ac_pow(ac_complex x, ac_complex y)
{
    if (is_zero(x)) {
        if (is_zero(y)) {
            __ac_report(AC_MSG_POW_NUL);
            return {1.0, 0.0};
        }
        return {0.0, 0.0};
    }
    if (is_zero(y))
        return {1.0, 0.0};
    return pow_log_exp(x, y);
}

// The Jacobian variants: no messages, (0, 0) for a zero base, and the twin's general formula
// for every other base, the zero exponent of jac_ac_pow kept.

ac_complex jac_int_ac_pow(int64_t x, ac_complex y)
{
    if (x == 0)
        return {0.0, 0.0};
    return pow_polar((double)x, y);
}

ac_complex jac_real_ac_pow(double x, ac_complex y)
{
    if (x == 0.0)
        return {0.0, 0.0};
    return pow_polar(x, y);
}

ac_complex jac_ac_real_pow(ac_complex x, double y)
{
    if (is_zero(x))
        return {0.0, 0.0};
    return pow_log_exp_real(x, y);
}

ac_complex jac_ac_pow(ac_complex x, ac_complex y)
{
    if (is_zero(x))
        return {0.0, 0.0};
    if (is_zero(y))
        return {1.0, 0.0};
    return pow_log_exp(x, y);
}

}  // extern "C"
