// Absolute value, sign, rounding, remainder, minimum and maximum on real parts. The imaginary
// parts of the operands are never read, and every complex result has imaginary part +0.
#include <math.h>

#include "ac/ac_internal.h"

extern "C" {

ac_complex ac_abs(ac_complex x)
{
    return {fabs(x.re), 0.0};
}

// sign(x) = 1 for x > 0, 0 for x == +-0, -1 otherwise: a NaN fails both tests.
ac_complex ac_sign(ac_complex x)
{
    if (x.re > 0.0)
        return {1.0, 0.0};
    if (x.re == 0.0)
        return {0.0, 0.0};
    return {-1.0, 0.0};
}

ac_complex ac_ceil(ac_complex x)
{
    return {ceil(x.re), 0.0};
}

ac_complex ac_floor(ac_complex x)
{
    return {floor(x.re), 0.0};
}

// round(x) = floor(x + 0.5) for x > 0, ceil(x - 0.5) otherwise: halves away from zero. The
// sum is rounded to double first, so the largest double below 0.5 rounds to 1. Zero goes
// through ceil(-0.5) = -0.
ac_complex ac_round(ac_complex x)
{
    if (x.re > 0.0)
        return {floor(x.re + 0.5), 0.0};
    return {ceil(x.re - 0.5), 0.0};
}

// trunc(x) = +0 for x == +-0, floor(x) for x > 0, ceil(x) otherwise (a NaN stays NaN).
ac_complex ac_trunc(ac_complex x)
{
    if (x.re == 0.0)
        return {0.0, 0.0};
    if (x.re > 0.0)
        return {floor(x.re), 0.0};
    return {ceil(x.re), 0.0};
}

// mod(X, Y) = X - Y floor(X / Y), formed from q = |X| / |Y| by the signs of X and Y:
//   X < 0, Y < 0:  floor(q) |Y| + X
//   X < 0, Y >= 0: ceil(q) |Y| + X
//   X >= 0, Y < 0: X - ceil(q) |Y|
//   X >= 0, Y >= 0: X - floor(q) |Y|
// The sign tests are strict: -0 and NaN count as not negative. A zero Y is reported and the
// formula goes on, giving NaN.
double real_mod(double x, double y)
{
    if (y == 0.0)
        __ac_report(AC_MSG_MOD_ZERO);
    const double ay = fabs(y);
    const double q = fabs(x) / ay;
    if (x < 0.0) {
        if (y < 0.0)
            return floor(q) * ay + x;
        return ceil(q) * ay + x;
    }
    if (y < 0.0)
        return x - ceil(q) * ay;
    return x - floor(q) * ay;
}

ac_complex ac_mod(ac_complex x, ac_complex y)
{
    return {real_mod(x.re, y.re), 0.0};
}

// min(L, R) = L if L < R, else R; max(L, R) = L if L > R, else R. On a tie (+0 against -0
// too) or a NaN the right operand's value is taken.
static double min_right(double l, double r) { return l < r ? l : r; }
static double max_right(double l, double r) { return l > r ? l : r; }

ac_complex ac_fmin(ac_complex x, ac_complex y) { return {min_right(x.re, y.re), 0.0}; }
ac_complex real_ac_fmin(double a, ac_complex y) { return {min_right(a, y.re), 0.0}; }
ac_complex ac_real_fmin(ac_complex x, double b) { return {min_right(x.re, b), 0.0}; }
ac_complex ac_fmax(ac_complex x, ac_complex y) { return {max_right(x.re, y.re), 0.0}; }
ac_complex real_ac_fmax(double a, ac_complex y) { return {max_right(a, y.re), 0.0}; }
ac_complex ac_real_fmax(ac_complex x, double b) { return {max_right(x.re, b), 0.0}; }

}  // extern "C"
