// Circular sine, cosine and tangent, their inverses through the inverse hyperbolic functions,
// and the two-argument arctangents.
#include "ac/ac_internal.h"

// Where the tangent saturates: for y > 40 the hyperbolic factors are e^y/2 to within e^-80.
static const double tan_saturation = 40.0;

static const ac_complex ac_i = {0.0, 1.0};
static const ac_complex ac_minus_i = {0.0, -1.0};

extern "C" {

// sin(x + iy) = sin x cosh y + i cos x sinh y, y clamped to [-50, 50]
ac_complex ac_sin(ac_complex z)
{
    const acm_sincos_pair sc = __acm_sincos(z.re);
    const double s = sc.sin, c = sc.cos;
    return {s * cosh_limit(z.im), c * sinh_limit(z.im)};
}

// cos(x + iy) = cos x cosh y - i sin x sinh y, y clamped to [-50, 50]
ac_complex ac_cos(ac_complex z)
{
    const acm_sincos_pair sc = __acm_sincos(z.re);
    const double s = sc.sin, c = sc.cos;
    return {c * cosh_limit(z.im), (-s) * sinh_limit(z.im)};
}

// tan z = sin z / cos z. For y > 40, with s = sin x and c = cos x, the quotient is
// (s + ic)/(c - is) = i, up to rounding. Large negative y needs no case: the general
// quotient tends to -i. The quotient's operands are ac_sin(z) and ac_cos(z) as those
// functions form them, from one evaluation of each of the four real functions.
ac_complex ac_tan(ac_complex z)
{
    const acm_sincos_pair sc = __acm_sincos(z.re);
    const double s = sc.sin, c = sc.cos;
    if (z.im > tan_saturation)
        return ac_div({s, c}, {c, -s});
    const double ch = cosh_limit(z.im), sh = sinh_limit(z.im);
    return ac_div({s * ch, c * sh}, {c * ch, (-s) * sh});
}

// asin z = -i asinh(iz)
ac_complex ac_asin(ac_complex z)
{
    return ac_mul(ac_minus_i, ac_ash(ac_mul(ac_i, z)));
}

// acos z = -i acosh(z)
ac_complex ac_acos(ac_complex z)
{
    return ac_mul(ac_minus_i, ac_ach(z));
}

// atan z = -i atanh(iz). At z = i, atanh(-1) takes the log of 0 and reports; the product
// -i (-inf, 0) is (NaN, +inf).
ac_complex ac_atan(ac_complex z)
{
    return ac_mul(ac_minus_i, ac_ath(ac_mul(ac_i, z)));
}

// atan(b / a), the first operand being the divisor, with no look at quadrants.
ac_complex real_ac_atan2(double a, ac_complex b)
{
    return ac_atan(ac_real_div(b, a));
}

ac_complex ac_real_atan2(ac_complex a, double b)
{
    return ac_atan(real_ac_div(b, a));
}

ac_complex ac_atan2(ac_complex a, ac_complex b)
{
    return ac_atan(ac_div(b, a));
}

}  // extern "C"
