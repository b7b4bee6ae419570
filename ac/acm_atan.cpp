/* The runtime's math library: atan2, correctly rounded.
 *
 * With num/den = min(|y|, |x|)/max(|y|, |x|) <= 1, the angle is atan(num/den), or pi/2 minus it
 * when |y| > |x|, and pi minus that when x < 0, signed as y. Exact cases and ratios beyond
 * 2^+-62 are settled first; the rest takes a fast path in double arithmetic (within 2^-65 of
 * the result) and its rounding test, or else an accurate path in 256-bit fixed point
 * (acm_trig_internal.h, relative error below 2^-181).
 *
 * atan(q) for a rational q != 0 is transcendental, never a midpoint; how close to one it can
 * come over all pairs of doubles is not known (no search covers two arguments). 2^-181 leaves
 * undecided only a run of 127 equal bits after the rounding bit; the accurate path sees at most
 * 2^114 distinct values (2^106 pairs of significands, 64 exponent offsets, 4 quadrant forms),
 * so the expected number of such runs, at 2^-127 each, is 2^-13: likely none, not proven none. */
#include "ac/acm_trig_internal.h"

using namespace acm;

namespace {

/* The unbiased exponent of a finite non-zero double, subnormals included. */
int exponent_of(double x)
{
    int e = (int)((bits_of(x) >> 52) & 0x7ff);
    if (e == 0)
        return exponent_of(x * 0x1p64) - 64;
    return e - 1023;
}

/* x 2^n, exactly when the result and the steps toward it are normal or the scaling is up. */
double scale(double x, int n)
{
    while (n > 1000) {
        x *= 0x1p1000;
        n -= 1000;
    }
    while (n < -1000) {
        x *= 0x1p-1000;
        n += 1000;
    }
    return x * pow2(n);
}

/* ---- Fast path ---- */

/* atan(num/den) for den in [1, 2), num in [2^-63, den], then pi/2 - it (swap) and pi minus
 * that (xneg): K + -atan(num/den), K = 0, pi/2, pi or pi/2.
 *   c = j/64 the nearest such fraction to rho = num/den; atan rho = atan c + atan u,
 *   u = (num - c den)/(den + c num), |u| <= 2^-7 (1 + 2^-50);
 *   the numerator as a double-double within 2^-105 (c den an exact product, two two-sums: the
 *   only rounding is that of the two low parts' sum), exact for j = 0; the denominator within
 *   2^-106 of itself; u = uh + ul with uh = n.hi (1/d.hi) and ul its remainder times the same
 *   reciprocal: within 2^-101 |u| + 2^-104 (2^-97 of the angle, at least 2^-7 for j >= 1);
 *   atan u = uh + ul (1 - z) + uh pz, pz = z (-1/3 + z (1/5 + z (-1/7 + z/9))), z = uh^2:
 *   the series at uh and its slope 1/(1 + z) - 1 = -z + z^2 ... times ul (|ul| <= 2^-51 |u|:
 *   z^2 ul and ul^2 are below 2^-100 |u|); the first term left out, u^11/11, is below
 *   2^-73.4 |u|; atan c from ATAN_J64.
 * Error: pz carries 2^-51.4 of its size (2^-15.58 at most): 2^-66.98 |u|; the product u pz and
 *   the additions of the low part round by 2^-68.58 |u| each, three (only one for j = 0, where
 *   atan c and the two-sum are exact). The angle is at least 0.99 |u|, so it errs by less than
 *   2^-65.7 of itself; K +- it, at least as large, adds 2^-103. With 2^-100 for the rounding
 *   test, 2^-65 |hi| bounds the error. */
template <bool FMA>
ACM_INLINE fast_result atan2_fast(double num, double den, bool swap, bool xneg)
{
    double rho = num / den;
    int j = (int)(rho * 64.0 + 0.5);
    double c = j * 0x1p-6;
    dd p = mul_exact<FMA>(c, den);
    dd n = two_sum(num, -p.hi);
    n = two_sum(n.hi, n.lo - p.lo);
    dd q = mul_exact<FMA>(c, num);
    dd d = fast_two_sum(den, q.hi);
    d.lo += q.lo;
    double inv = 1.0 / d.hi;
    double uh = n.hi * inv;
    dd t = mul_exact<FMA>(uh, d.hi);
    double ul = ((((n.hi - t.hi) - t.lo) + n.lo) - uh * d.lo) * inv;
    double z = uh * uh;
    double pz = madd<FMA>(z, madd<FMA>(z, 0x1.c71c71c71c71cp-4, -0x1.2492492492492p-3), 0x1.999999999999ap-3);
    pz = z * madd<FMA>(z, pz, -0x1.5555555555555p-2);
    const dd A = ATAN_J64[j];
    dd s = fast_two_sum(A.hi, uh);
    double lo = s.lo + (A.lo + madd<FMA>(uh, pz, madd<FMA>(-z, ul, ul)));
    static constexpr dd K[4] = {{0.0, 0.0}, PIO2, PI, PIO2};
    const dd k = K[swap + 2 * xneg];
    bool minus = swap != xneg;
    dd v = fast_two_sum(k.hi, flip_sign(s.hi, minus)); /* |k.hi| >= pi/2 > angle, or k = 0 */
    return {v.hi, v.lo + (k.lo + flip_sign(lo, minus)), 0x1p-65 * v.hi, 0};
}

ACM_VARIANTS(fast_result, atan2_fast_any, atan2_fast, (double num, double den, bool swap, bool xneg),
             (num, den, swap, xneg))

/* ---- Accurate path ---- */

/* 1/D for D in [1, 2] (Dd: D to 2^-60): three Newton steps y (2 - D y) from the double
 * reciprocal, 2^-52 -> 2^-104 -> 2^-208 -> the truncations of the products: within 2^-250. */
fx fx_reciprocal(const fx &D, double Dd)
{
    const fx two = fx_from_u32(2);
    fx y = fx_from_double(1.0 / Dd);
    for (int i = 0; i < 3; ++i)
        y = fx_mul(y, fx_sub(two, fx_mul(D, y)));
    return y;
}

/* The same in fixed point:
 *   rho = num (1/den), within 2^-249.6, 2^-185 relative as rho >= 2^-64;
 *   u = |rho - c| / (1 + c rho), the reciprocal likewise;
 *   atan |u| = |u| (1 - u^2 (1/3 - u^2 (1/5 - ...))), 20 terms (the next is below 2^-266);
 *   atan c from ATAN_J64_FX. The absolute error stays below 2^-246 and the angle above
 *   2^-64.4: below 2^-181 of it. */
double atan2_accurate(double num, double den, bool swap, bool xneg, bool yneg)
{
    fx rho = fx_mul(fx_from_double(num), fx_reciprocal(fx_from_double(den), den));
    uint32_t j = (rho.w[0] << 6 | rho.w[1] >> 26) + (rho.w[1] >> 25 & 1);
    fx c = {};
    c.w[0] = j >> 6;
    c.w[1] = (j & 63) << 26;
    bool below = fx_less(rho, c);
    fx diff = below ? fx_sub(c, rho) : fx_sub(rho, c);
    fx D = fx_add(fx_from_u32(1), fx_shr(fx_mul_u32(rho, j), 6));
    fx u = fx_mul(diff, fx_reciprocal(D, D.w[0] + D.w[1] * 0x1p-32 + D.w[2] * 0x1p-64)), u2 = fx_mul(u, u);
    fx s = INV_ODD_FX[19];
    for (int k = 18; k >= 0; --k)
        s = fx_sub(INV_ODD_FX[k], fx_mul(u2, s));
    fx atan_u = fx_mul(u, s);
    fx angle = below ? fx_sub(ATAN_J64_FX[j], atan_u) : fx_add(ATAN_J64_FX[j], atan_u);
    if (swap)
        angle = fx_sub(PIO2_FX, angle);
    if (xneg)
        angle = fx_sub(PI_FX, angle);
    return fx_to_double(angle, yneg);
}

/* ---- Cases settled first ---- */

/* atan2(y, x) = atan(z), z = |y|/|x| < 2^-62, x > 0: atan z = z (1 - d), 0 < d < 2^-124.
 * Unless z is a midpoint between two doubles, z is farther than 2^-107 z from any (a quotient
 * of 53-bit integers has a remainder), so atan z rounds as z does: the correctly rounded
 * quotient. A quotient of 53-bit significands has at most 53 significant bits, so z is a
 * midpoint only below 2^-1022, where doubles are spaced 2^-1074: then atan z, just below it,
 * rounds down, where the quotient would round to even. z 2^1075 = Y/X with X, Y exact
 * scalings of |x|, |y| below 2^54: z is a midpoint when it is an odd integer. */
double atan_tiny_ratio(double ay, double ax)
{
    double q = ay / ax;
    if (q < 0x1p-1021) {
        int e = exponent_of(ax);
        double X = scale(ax, -e), Y = scale(ay, 1075 - e);
        double w = Y / X;
        dd t = two_prod(w, X);
        uint64_t k = (uint64_t)w;
        if (t.hi == Y && t.lo == 0.0 && (double)k == w && (k & 1))
            return ((w - 1.0) * 0.5) * 0x1p-1074;
    }
    return q;
}

/* Special values (C99 Annex F), |y| = |x|, and ratios beyond 2^+-62:
 *   |y|/|x| < 2^-62, x < 0: pi - z rounds to PI.hi (pi - PI.hi = 1.22e-16 is 1.0e-16 short of
 *   half an ulp, z < 2.2e-19); |x|/|y| < 2^-62: pi/2 +- z rounds to PIO2.hi likewise
 *   (pi/2 - PIO2.hi = 6.1e-17, half an ulp 1.1e-16). */
bool atan2_shortcut(double y, double x, double *out)
{
    if (x != x || y != y) {
        *out = x + y;
        return true;
    }
    bool yneg = bits_of(y) >> 63, xneg = bits_of(x) >> 63;
    double ay = fabs(y), ax = fabs(x), a;
    if (ay == 0.0) /* atan2(+-0, +-0 or x) */
        a = xneg ? PI.hi : 0.0;
    else if (ax == 0.0)
        a = PIO2.hi;
    else if (ax == inf)
        a = ay == inf ? (xneg ? PI3O4.hi : PIO4.hi) : (xneg ? PI.hi : 0.0);
    else if (ay == inf)
        a = PIO2.hi;
    else if (ay == ax)
        a = xneg ? PI3O4.hi : PIO4.hi;
    else {
        int d = exponent_of(ay) - exponent_of(ax);
        if (d < -62)
            a = xneg ? PI.hi : atan_tiny_ratio(ay, ax);
        else if (d > 62)
            a = PIO2.hi;
        else
            return false;
    }
    *out = yneg ? -a : a;
    return true;
}

/* The general case's operands: num/den <= 1 with den in [1, 2) (a common power of two out;
 * exact, as num >= 2^-63 den stays normal). */
void atan2_operands(double ay, double ax, double *num, double *den, bool *swap)
{
    *swap = ay > ax;
    double n = *swap ? ax : ay, d = *swap ? ay : ax;
    int e = exponent_of(d);
    *num = scale(n, -e);
    *den = scale(d, -e);
}

/* Everything but the common case below: special values, subnormal operands, large ratios. */
double atan2_general(double y, double x)
{
    double r, num, den;
    bool swap;
    if (atan2_shortcut(y, x, &r))
        return r;
    bool yneg = y < 0.0, xneg = x < 0.0;
    atan2_operands(fabs(y), fabs(x), &num, &den, &swap);
    if (round_test(atan2_fast_any(num, den, swap, xneg), &r))
        return flip_sign(r, yneg);
    return atan2_accurate(num, den, swap, xneg, yneg);
}

/* The common case first: x and y normal, |y| != |x|, exponents at most 62 apart. The operands
 * of atan2_operands are then a matter of exponent fields. */
template <bool FMA>
ACM_INLINE double atan2_common(double y, double x)
{
    const uint64_t abs_mask = 0x7fffffffffffffffULL, mant = 0x000fffffffffffffULL;
    uint64_t ux = bits_of(x) & abs_mask, uy = bits_of(y) & abs_mask;
    int bx = (int)(ux >> 52), by = (int)(uy >> 52);
    if ((unsigned)(bx - 1) < 2046u && (unsigned)(by - 1) < 2046u && ux != uy && (unsigned)(bx - by + 62) <= 124u) {
        bool swap = uy > ux, xneg = x < 0.0;
        uint64_t un = swap ? ux : uy, ud = swap ? uy : ux;
        double den = from_bits((ud & mant) | 1023ULL << 52);
        double num = from_bits((un & mant) | (uint64_t)((int)(un >> 52) - (int)(ud >> 52) + 1023) << 52);
        double r;
        if (round_test(atan2_fast<FMA>(num, den, swap, xneg), &r))
            return flip_sign(r, y < 0.0);
        return atan2_accurate(num, den, swap, xneg, y < 0.0);
    }
    return atan2_general(y, x);
}


} // namespace

int acm::atan2_paths(double y, double x, double *fast_hi, double *fast_lo, double *bound, double *accurate)
{
    double r, num, den;
    bool swap;
    if (atan2_shortcut(y, x, &r))
        return 0;
    bool yneg = y < 0.0, xneg = x < 0.0;
    atan2_operands(fabs(y), fabs(x), &num, &den, &swap);
    fast_result a = atan2_fast_any(num, den, swap, xneg);
    *fast_hi = yneg ? -a.hi : a.hi;
    *fast_lo = yneg ? -a.lo : a.lo;
    *bound = a.err;
    *accurate = atan2_accurate(num, den, swap, xneg, yneg);
    return 1;
}

/* ---- The C entry points, resolved once (ACM_ENTRY) ---- */

ACM_ENTRY(double, __acm_atan2, atan2_common, (double y, double x), (y, x))
