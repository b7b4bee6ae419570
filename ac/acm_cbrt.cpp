/* The runtime's math library: cbrt, correctly rounded.
 *
 * |x| = 2^(3q) z, z in [1, 8), and cbrt x = +-2^q cbrt z. The fast stage gives hi + lo within
 * 2^-94 |hi| of cbrt z (derived at cbrt_core); the rounding test returns the double nearest it
 * unless the interval holds a midpoint between two doubles, about one call in 2^40. Then the
 * midpoint mu decides exactly: cbrt z > mu exactly when z > mu^3, with mu^3 (a 54-bit
 * significand cubed, at most 162 bits) exact in 256-bit fixed point (acm_trig_internal.h).
 * The two are never equal: mu^3 has its lowest bit at 2^-159 and z none below 2^-52. Special
 * values: cbrt(+-0) = +-0, cbrt(+-inf) = +-inf, NaN for NaN. Constants:
 * scripts/ac-math-constants.py. */
#include "ac/acm_trig_internal.h"

using namespace acm;

namespace {

/* |x| = 2^(3q) z for a finite x != 0: z in [1, 8), q from -358 to 341. */
struct cbrt_split {
    double z;
    int q;
};

ACM_INLINE cbrt_split cbrt_reduce(double x)
{
    int E = 0;
    uint64_t u = bits_of(scale_subnormal(fabs(x), &E));
    E += (int)(u >> 52) - 1023;
    int q = (E + 1200) / 3 - 400; /* floor(E/3): E + 1200 > 0 */
    int i = E - 3 * q;
    return {from_bits((u & 0x000fffffffffffffULL) | (uint64_t)(1023 + i) << 52), q};
}

/* cbrt z = hi + lo for z = 2^i m, m in [1, 2), i in 0 .. 2, in two corrections by
 * cbrt z = y (1 + e)^(-1/3) = y (1 - e/3 + 2e^2/9 - 14e^3/81 + ...), e = y^3/z - 1, each
 * y' = y - y e (1/3 - 2e/9) (the second without its quadratic term): e comes from a product with w = 1/z, whose division runs beside
 * the polynomial, so that no division lies on the chain of dependent operations.
 *   w = 1/z within u of it (z in [1, 8)).
 *   y0 = CBRT_POLY(m) 2^(i/3) within e0 = 2^-24.73 + 2^-49 (the polynomial, the roundings of
 *   its Estrin evaluation, whose terms stay below 8 for a sum near 1, and of the product).
 *   First: y0^3 - z within 2u z (t = y0^2 rounded, then t y0 - z, rounded once or twice; the
 *   difference of the rounded cube and z is exact, Sterbenz), the product with w 2u of it:
 *   e0' = y0^3/z - 1 + eta, |eta| <= 2u (1 + 2^-22) + 2u 2^-23; then y1 = y0 - (y0 e0') g,
 *   g = 1/3 - 2 e0'/9: the truncation 14/81 (3.01 e0)^3 < 2^-71.8, eta/3 < 2^-53.55, the
 *   roundings of g, y0 e0', the product (3u of a term below 2^-23 y0, 2^-74.4) and the last
 *   difference (u): y1 within e1 = 2^-51.9 of cbrt z.
 *   Second, with y1^3 to 2^-106: y1^2 = S.hi + S.lo and y1 S.hi = P.hi + P.lo exactly, y1 S.lo
 *   rounded (2^-106 y^3); d = (P.hi - z) + (P.lo + y1 S.lo) with P.hi - z exact, |P.lo + y1
 *   S.lo| <= 2^-52 y^3 rounding by 2^-105 y^3 and d (at most 3.01 e1 y^3 = 2^-50.3 y^3) by
 *   2^-103.3 y^3: d within 2^-102.7 y^3 of y1^3 - z. The correction is the linear term alone,
 *   c = d k, k = y1 w/3 (formed beside the cube): the quadratic one, 2 e1'^2/9 with e1' =
 *   y1^3/z - 1 <= 3.01 e1, is below 2^-102.2 y; d's error over 3 z is 2^-103.5 y; the
 *   roundings of k (w's, two products and 1/3's: 4u) and of d k (u), 5u of |c| <= 2^-51.8 y,
 *   2^-102.5 y. hi + lo = y1 - c exactly (fast two-sum, |c| < 2^-50 y1). In all below 2^-100.6
 *   of cbrt z: CBRT_EPS = 2^-94 leaves room to spare, the rounding test's own sum included. */
constexpr double CBRT_EPS = 0x1p-94;
constexpr double THIRD_D = 0x1.5555555555555p-2;     /* 1/3 */
constexpr double TWO_NINTHS = 0x1.c71c71c71c71cp-3; /* 2/9 */

template <bool F>
ACM_INLINE fast_result cbrt_core(cbrt_split s)
{
    uint64_t u = bits_of(s.z);
    int i = (int)(u >> 52) - 1023;
    double w = 1.0 / s.z;
    double m = from_bits((u & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    const double *c = CBRT_POLY;
    double m2 = m * m;
    double p01 = madd<F>(c[0], m, c[1]), p23 = madd<F>(c[2], m, c[3]);
    double p45 = madd<F>(c[4], m, c[5]), p67 = madd<F>(c[6], m, c[7]);
    double p = madd<F>(madd<F>(p01, m2, p23), m2 * m2, madd<F>(p45, m2, p67));
    double y0 = p * CBRT_2I3[i];
    double e0 = madd<F>(y0 * y0, y0, -s.z) * w;
    double y1 = madd<F>(-(y0 * e0), madd<F>(e0, -TWO_NINTHS, THIRD_D), y0);
    dd S = mul_exact<F>(y1, y1);
    dd P = mul_exact<F>(y1, S.hi);
    double k = (y1 * w) * THIRD_D; /* beside the cube */
    double d = (P.hi - s.z) + (P.lo + y1 * S.lo);
    dd r = fast_two_sum(y1, -(d * k));
    return {r.hi, r.lo, r.hi * CBRT_EPS, s.q};
}

/* The double nearest cbrt z from the fast stage's hi + lo (within 2^-94 of it): the doubles
 * d <= hi + lo < d+ around it, and the midpoint mu between them, the one the rounding test
 * could not place cbrt z against; cbrt z > mu exactly when z > mu^3. */
double cbrt_decide(double z, double hi, double lo)
{
    double d = lo < 0.0 ? from_bits(bits_of(hi) - 1) : hi;
    double up = from_bits(bits_of(d) + 1);
    fx mu = fx_add(fx_from_double(d), fx_from_double((up - d) * 0.5)); /* bits down to 2^-54 */
    /* mu^2 to 2^-108 and mu^3 to 2^-162: fx_mul keeps every partial product of words 0 .. 4,
     * so both are exact */
    fx mu3 = fx_mul(fx_mul(mu, mu), mu);
    return fx_less(mu3, fx_from_double(z)) ? up : d;
}

template <bool F>
ACM_INLINE double cbrt_impl(double x)
{
    uint64_t u = bits_of(x) & 0x7fffffffffffffffULL;
    if (u - 1 >= 0x7ff0000000000000ULL - 1) /* +-0, +-inf, NaN */
        return x + x;
    cbrt_split s = cbrt_reduce(x);
    fast_result f = cbrt_core<F>(s);
    double r;
    if (!round_test(f, &r))
        r = cbrt_decide(s.z, f.hi, f.lo) * pow2(s.q);
    return flip_sign(r, x < 0.0);
}


template <bool F>
ACM_INLINE fast_result cbrt_stage(double x)
{
    return cbrt_core<F>(cbrt_reduce(x));
}

ACM_VARIANTS(fast_result, cbrt_fast_any, cbrt_stage, (double x), (x))

} // namespace

namespace acm {

fast_result cbrt_fast(double x)
{
    return cbrt_fast_any(x);
}

double cbrt_accurate(double x)
{
    cbrt_split s = cbrt_reduce(x);
    fast_result f = cbrt_fast_any(x);
    return flip_sign(cbrt_decide(s.z, f.hi, f.lo) * pow2(s.q), x < 0.0);
}

} // namespace acm

/* ---- The C entry points, resolved once (ACM_ENTRY) ---- */

ACM_ENTRY(double, __acm_cbrt, cbrt_impl, (double x), (x))
