// Unary plus and minus, conversion of a real, and the four operations in every operand mix.
//
// A real operand is applied as it is, never widened to (a, 0) first: widening would change the
// sign of zero parts and turn 0 * inf into NaN where the mixed formula has no such product.
#include <math.h>

#include "ac/ac_internal.h"

extern "C" {

ac_complex ac_plus(ac_complex x)
{
    return x;
}

// -(a + ib) = -a - ib; +0 becomes -0 and the reverse.
ac_complex ac_minus(ac_complex x)
{
    return {-x.re, -x.im};
}

ac_complex real2complex(double a)
{
    return {a, 0.0};
}

ac_complex ac_add(ac_complex x, ac_complex y)
{
    return {x.re + y.re, x.im + y.im};
}

ac_complex real_ac_add(double a, ac_complex y)
{
    return {a + y.re, y.im};
}

ac_complex ac_real_add(ac_complex x, double b)
{
    return {x.re + b, x.im};
}

ac_complex ac_sub(ac_complex x, ac_complex y)
{
    return {x.re - y.re, x.im - y.im};
}

// a - (c + id) = (a - c) - id
ac_complex real_ac_sub(double a, ac_complex y)
{
    return {a - y.re, -y.im};
}

ac_complex ac_real_sub(ac_complex x, double b)
{
    return {x.re - b, x.im};
}

// (a + ib)(c + id) = (ac - bd) + i(ad + bc), with no recovery of NaN from infinite parts.
ac_complex ac_mul(ac_complex x, ac_complex y)
{
    return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}

ac_complex real_ac_mul(double a, ac_complex y)
{
    return {a * y.re, a * y.im};
}

ac_complex ac_real_mul(ac_complex x, double b)
{
    return {x.re * b, x.im * b};
}

// (a + ib) / (c + id), by Smith's method where c^2 + d^2 would overflow or underflow, direct
// otherwise. A zero divisor is not tested for: 0/0 gives NaN parts.
//   |c| > 1e150 (tested first):   r = d/c, t = dr + c: re = (br + a)/t, im = (b - ar)/t
//   |d| > 1e150:                  r = c/d, t = cr + d: re = (ar + b)/t, im = (br - a)/t
//   0 < |c|, |d| < 1e-150:        the same, by the larger part
//   otherwise:                    t = c^2 + d^2: re = (ac + bd)/t, im = (bc - ad)/t
// The small case keeps 1/(1e-200 + 0i) from giving inf: c^2 would underflow to 0.
ac_complex ac_div(ac_complex x, ac_complex y)
{
    const double a = x.re, b = x.im, c = y.re, d = y.im;
    const double abs_c = fabs(c), abs_d = fabs(d);
    const bool tiny = abs_c < 1e-150 && abs_d < 1e-150 && (abs_c != 0.0 || abs_d != 0.0);

    if (abs_c > 1e150 || (tiny && abs_c >= abs_d)) {
        const double r = d / c;
        const double t = d * r + c;
        return {(b * r + a) / t, (b - a * r) / t};
    }
    if (abs_d > 1e150 || tiny) {
        const double r = c / d;
        const double t = c * r + d;
        return {(a * r + b) / t, (b * r - a) / t};
    }
    const double t = c * c + d * d;
    return {(a * c + b * d) / t, (b * c - a * d) / t};
}

// a / (c + id) = (ca - i a d) / (c^2 + d^2), unscaled: t overflows for parts above ~1e154.
ac_complex real_ac_div(double a, ac_complex y)
{
    const double t = y.re * y.re + y.im * y.im;
    return {(y.re * a) / t, ((-a) * y.im) / t};
}

ac_complex ac_real_div(ac_complex x, double b)
{
    return {x.re / b, x.im / b};
}

}  // extern "C"
