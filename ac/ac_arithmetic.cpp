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

// x / y where the written quotient's t overflows or underflows, for finite c, d not both zero.
// The divisor is scaled by 2^-e so that its larger part lies in [1, 2) (exact: a power of two),
// a dividend with a part above 2^1021 by 2^-2, then Smith's method by the larger part:
//   |c| >= |d|: r = d/c, t = dr + c: re = (br + a)/t, im = (b - ar)/t
//   |c| <  |d|: r = c/d, t = cr + d: re = (ar + b)/t, im = (br - a)/t
// t then lies in [1, 4), the numerators below 2^1023; the quotient is scaled back at the end.
static ac_complex div_rescaled(double a, double b, double c, double d)
{
    const int ey = ilogb(fmax(fabs(c), fabs(d)));
    int ex = 0;
    if (fmax(fabs(a), fabs(b)) > 0x1p1021) {
        a *= 0.25;
        b *= 0.25;
        ex = 2;
    }
    c = scalbn(c, -ey);
    d = scalbn(d, -ey);
    double re, im;
    if (fabs(c) >= fabs(d)) {
        const double r = d / c;
        const double t = d * r + c;
        re = (b * r + a) / t;
        im = (b - a * r) / t;
    } else {
        const double r = c / d;
        const double t = c * r + d;
        re = (a * r + b) / t;
        im = (b * r - a) / t;
    }
    return {scalbn(re, ex - ey), scalbn(im, ex - ey)};
}

// (a + ib) / (c + id) by three steps, the real part tested first, both tests strict:
//   |c| > 1e150:  r = d/c, t = dr + c: re = (br + a)/t, im = (b - ar)/t
//   |d| > 1e150:  r = c/d, t = cr + d: re = (ar + b)/t, im = (br - a)/t
//   otherwise:    t = c^2 + d^2:       re = (ac + bd)/t, im = (bc - ad)/t
// Each step's bits stand wherever its t is sound. Two bands are repaired (div_rescaled):
//   step 1, t = d^2/c + c overflows (|d| >> |c|: c = 2e150, d = 1.9e229), where the formula
//     gives 0 or NaN. Step 2's t cannot overflow: |c| <= 1e150 < |d|, so |cr| < 1e150.
//   step 3, t < 2^-1022 (both parts below about 2^-511): t loses bits or is 0, and
//     1 / (1e-200 + 0i) would be inf. Both parts zero keeps the formula: NaN parts.
// A zero divisor is not tested for.
ac_complex ac_div(ac_complex x, ac_complex y)
{
    const double a = x.re, b = x.im, c = y.re, d = y.im;
    if (fabs(c) > 1e150) {
        const double r = d / c;
        const double t = d * r + c;
        if (fabs(t) == HUGE_VAL && fabs(c) < HUGE_VAL && fabs(d) < HUGE_VAL)
            return div_rescaled(a, b, c, d);
        return {(b * r + a) / t, (b - a * r) / t};
    }
    if (fabs(d) > 1e150) {
        const double r = c / d;
        const double t = c * r + d;
        return {(a * r + b) / t, (b * r - a) / t};
    }
    const double t = c * c + d * d;
    if (t < 0x1p-1022 && (c != 0.0 || d != 0.0))
        return div_rescaled(a, b, c, d);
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
