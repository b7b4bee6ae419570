/* The runtime's math library, exponential family: exp, log, pow, sinh and cosh, correctly
 * rounded (to nearest, subnormals included) on every argument.
 *
 * Each function has a fast stage in double arithmetic whose error has a proven bound (derived
 * beside it) and a rounding test (round_test, ac_libm_internal.h); what fails the test goes to
 * the 256-bit accurate stage (acm_exp_accurate.cpp), where pow's exact and halfway results are
 * settled first (pow_exact). The fast stage is compiled twice on x86-64: with fused
 * multiply-adds for the exact products where the processor has them, and with Dekker's
 * products elsewhere (the 32-bit targets): the two differ only in how an exact product is
 * formed, so the bounds and the correctly rounded results are the same. Special values follow
 * C99 Annex F. Constants: scripts/ac-math-constants.py.
 *
 * Notation: u = 2^-53, the unit roundoff; errors are relative to the exact result unless
 * stated. */
#include "ac/acm_exp_internal.h"

using namespace acm;

namespace {

constexpr double SHIFT = 0x1.8p52; /* x + SHIFT - SHIFT rounds x to an integer, |x| < 2^51 */

/* ---- exp ---- */

/* e^(xh + xl) = (hi + lo) 2^k, |xh| <= 746, |xl| <= 2^-40:
 *   xh = (128 e + j) ln2/128 + r, 0 <= j < 128, e^x = 2^e 2^(j/128) e^(r + xl);
 *   kd = 128 e + j, |kd| < 2^17.1, the integer nearest xh 128/ln2 (up to the rounding of the
 *   product, 2^-35): |r| <= rho = 2^-8.53.
 *   r = rh + rl: xh - kd LN2_128_1 is exact (kd LN2_128_1 has 53 bits and lies within a factor
 *   2 of xh when kd != 0), the rest by an exact sum; the error of kd LN2_128_2 and of the
 *   constants is below 2^-76.9 absolute, that much relative in e^x.
 *   e^r - 1 = rh + p + rl e^rh, e^rh = 1 + rh + p, p = rh^2 (1/2 + rh/6 + ... + rh^4/720)
 *   (rl^2/2 < 2^-85 is left out): the Taylor rest
 *   rho^7/7! e^rho < 2^-72.0; p <= 2^-18.06 with 3.01u of rounding: 2^-69.47.
 *   e^x / 2^k = T (1 + rh + ql), T = T.hi + T.lo = 2^(j/128) to 2^-106, T.hi rh exact:
 *   the sum of ql (rounding 2^-71.06), T.hi ql (2^-71.06), two sums of size 2^-18 (2^-71.06
 *   each) and the last sum into lo (2^-70.9), relative to T.
 *   In all 2^-67.95 of e^x; the rounding test's own sum lo +- err adds u |lo| <= 2^-70.9:
 *   2^-67.77, below EXP_EPS = 2^-67.6. */
constexpr double EXP_EPS = 0x1.5p-68;

/* e^r - 1 - r for |r| <= rho, Taylor to degree 6, by Estrin's scheme:
 * r^2 ((1/2 + r/6) + r^2 ((1/24 + r/120) + r^2/720)); the sum is 1/2 (1 + 2^-10) and each
 * part's rounding is below 2^-10 of it but the last, so q carries 1.01u. */
template <bool F>
ACM_INLINE double exp_poly(double r, double r2)
{
    double a = madd<F>(r, 0x1.5555555555555p-3, 0.5);
    double b = madd<F>(r, 0x1.1111111111111p-7, 0x1.5555555555555p-5);
    double c = madd<F>(r2, 0x1.6c16c16c16c17p-10, b);
    return r2 * madd<F>(r2, c, a);
}

/* The argument's reduction: xh + xl = kd ln2/128 + rh + rl. */
struct exp_reduced {
    double rh, rl;
    int j, k; /* kd = 128 k + j, 0 <= j < 128 */
};

template <bool F>
ACM_INLINE exp_reduced exp_reduce(double xh)
{
    double t = xh * INV_LN2_128 + SHIFT;
    double kd = t - SHIFT;
    int ki = (int)kd;
    double t1 = madd<F>(-kd, LN2_128_1, xh); /* exact either way */
    dd r = two_sum(t1, -(kd * LN2_128_2));
    return {r.hi, r.lo, ki & 127, (ki - (ki & 127)) / 128};
}

/* T (1 + rh + ql) 2^k as hi + lo. */
template <bool F>
ACM_INLINE fast_result exp_finish(dd T, double rh, double ql, int k)
{
    dd P = mul_exact<F>(T.hi, rh);
    dd s = fast_two_sum(T.hi, P.hi);
    double lo = s.lo + ((T.lo + P.lo) + madd<F>(T.hi, ql, T.lo * (rh + ql)));
    return {s.hi, lo, s.hi * EXP_EPS, k};
}

template <bool F>
ACM_INLINE fast_result exp_core(double xh, double xl)
{
    exp_reduced a = exp_reduce<F>(xh);
    a.rl += xl;
    double p = exp_poly<F>(a.rh, a.rh * a.rh);
    double ql = madd<F>(a.rl, 1.0 + (a.rh + p), p); /* rl e^rh: rl carries y log x's low part in pow */
    return exp_finish<F>(EXP2_128[a.j], a.rh, ql, a.k);
}

/* exp x alone: no low part. */
template <bool F>
ACM_INLINE fast_result exp_stage(double x)
{
    exp_reduced a = exp_reduce<F>(x);
    double p = exp_poly<F>(a.rh, a.rh * a.rh);
    return exp_finish<F>(EXP2_128[a.j], a.rh, madd<F>(a.rl, 1.0 + (a.rh + p), p), a.k);
}

/* exp's first stage, cheaper and looser: e^x = (hi + lo) 2^k, hi = T.hi, lo = T.hi r + (T.hi p
 * + T.lo), the same table and polynomial (exp_poly) on a reduced argument r held as one double,
 * every error relative to T (>= 1), |r| <= rho = 2^-8.53 as in exp_reduce:
 *   r = x - kd LN2_128_1 - kd LN2_128_2: the first difference exact, kd LN2_128_2 (< 2^-25.8)
 *   rounded by 2^-78.8 without FMA, the last difference by u |r| <= 2^-61.53, the constants
 *   2^-76.9 (exp_reduce): 2^-61.52 in e^r;
 *   p to 2^-72.0 (Taylor) + 2^-69.47 (its roundings), as in exp_core; T.hi p + T.lo (below
 *   2^-17.05) rounded once or twice, 2^-69.05; lo (below 2^-8.51) rounded once, or twice
 *   without FMA (T.hi r first): 2^-61.51, or 2^-60.51; T to 2^-106.
 *   In all 2^-61.52 + 2^-60.51 + 2^-67.9 < 2^-59.96 of T e^r, 1.011 times that of e^x
 *   (e^r >= 0.989): 2^-59.94; the rounding test's own sum lo +- err adds u (|lo| + err), 2^-61.5:
 *   2^-59.5, below EXP_QUICK_EPS = 1.5 2^-60. What this stage leaves undecided (about one call in
 *   sixty) goes to exp_stage. */
constexpr double EXP_QUICK_EPS = 0x1.8p-60;

template <bool F>
ACM_INLINE fast_result exp_quick_stage(double x)
{
    double t = madd<F>(x, INV_LN2_128, SHIFT); /* the nearest integer to x 128/ln2 (or to its rounding) */
    double kd = t - SHIFT;
    int ki = (int)kd, j = ki & 127;
    double r = madd<F>(-kd, LN2_128_1, x); /* exact */
    r = madd<F>(-kd, LN2_128_2, r);
    double p = exp_poly<F>(r, r * r);
    dd T = EXP2_128[j];
    double lo = madd<F>(T.hi, r, madd<F>(T.hi, p, T.lo));
    return {T.hi, lo, T.hi * EXP_QUICK_EPS, ki >> 7 /* floor(ki/128) */};
}

/* ---- log ---- */

/* log x = (hi + lo) for finite x > 0:
 *   x = 2^E m, 1 <= m < 2, i = the top 7 bits of m's fraction, invc = LOG_INV[i] ~ 1/m (18
 *   bits; E raised by one from i = 53 on, where LOG_C[i] holds -log(2 invc));
 *   r = m invc - 1 exactly: m = mh + ml, mh its top 35 bits, a = mh invc - 1 and b = ml invc
 *   exact, and a fast two-sum of them exact too (|a| >= |b|, or |a| < 2^-33 and a + b, a
 *   multiple of 2^-70, is a double); |r| <= 2^-7 (i = 0), below 2^-8 (1 + 2^-9) otherwise;
 *   log x = E ln2 + LOG_C[i] + log(1 + r),
 *   log(1 + r) = r - r^2/2 + r^3/3 + r^4 w(r), w = -1/4 + r/5 - ... - r^7/11:
 *     rh^2 and rh^3 = rh (sh + sl) as exact products, r^3/3 with 1/3 to 2^-107, and r - r^2/2
 *     + the high part of r^3/3 summed exactly, so that what is rounded in lo is below
 *     2^-30 |r|: the rest r^12/12 < 2^-80.6 |r|, w's rounding 3u r^4/4 < 2^-74.4 |r|, the
 *     sums in lo 4u 2^-30 |r| < 2^-81 |r|, rl's terms rl (1 - rh + rh^2) to 2^-88 |r|;
 *   and log(1 + r) >= 0.996 |r|. When E ln2 + LOG_C[i] is not 0, |log x| >= 2^-8 >= |r|/1.01,
 *   so the same absolute errors are smaller relative ones; E ln2 and LOG_C carry
 *   2^-95 and 2^-106, and E LN2_L1 + LOG_C.hi and its sum with the series' high part are
 *   exact. In all below 2^-73.9 of log x; LOG_EPS = 2^-73 leaves room for the rounding test's
 *   own sum (u |lo|, lo at most 2^-30 of hi). */
constexpr double LOG_EPS = 0x1p-73;
/* pow keeps this reduction and table rather than log's own (log_normal, LOG_FAST_INV): e^z to
 * 2^-67.6 needs z = y log x to about that much absolute, so log x to 2^-77 of itself where
 * |y log x| nears 709, which log_normal's series in doubles (2^-67 |r|) does not give. */

/* The reduction x = 2^E m, m invc = 1 + r shared by both forms. */
struct log_reduced {
    double rh, rl, kd;
    int i;
};

ACM_INLINE log_reduced log_reduce(double x)
{
    int E = 0;
    x = scale_subnormal(x, &E);
    uint64_t u = bits_of(x);
    E += (int)(u >> 52) - 1023;
    int i = (int)(u >> 45) & 127;
    E += i >= 53;
    double m = from_bits((u & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    double mh = from_bits(bits_of(m) & ~0x3ffffULL);
    double ml = m - mh;
    double invc = LOG_INV[i];
    dd r = fast_two_sum(mh * invc - 1.0, ml * invc); /* exact: see above */
    return {r.hi, r.lo, (double)E, i};
}

/* E ln2 + LOG_C[i] + (b + lo), b the series' high part. */
ACM_INLINE dd log_finish(const log_reduced &a, double b, double lo)
{
    dd LC = LOG_C[a.i];
    dd h = fast_two_sum(a.kd * LN2_L1, LC.hi);
    dd g = fast_two_sum(h.hi, b); /* |h.hi| >= 2^-8 >= |b|, or h.hi = 0 */
    lo = g.lo + ((h.lo + LC.lo + a.kd * LN2_L2) + lo);
    return {g.hi, lo}; /* |lo| < 2^-30 |g.hi| */
}

template <bool F>
ACM_INLINE dd log_core(double x)
{
    log_reduced a = log_reduce(x);
    double rh = a.rh, rl = a.rl;
    dd S = mul_exact<F>(rh, rh);
    dd C = mul_exact<F>(rh, S.hi);
    double cl = C.lo + rh * S.lo;
    dd t3 = mul_exact<F>(C.hi, THIRD.hi);
    double t3l = t3.lo + (C.hi * THIRD.lo + cl * THIRD.hi);
    dd s2 = fast_two_sum(rh, -0.5 * S.hi);
    dd b = fast_two_sum(s2.hi, t3.hi);
    double r4 = S.hi * S.hi;
    /* w by Estrin's scheme, each part below 2^-5 of the leading -1/4 but (-1/4 + r/5) */
    double w01 = madd<F>(rh, 0.2, -0.25);
    double w23 = madd<F>(rh, 0x1.2492492492492p-3, -0x1.5555555555555p-3);
    double w45 = madd<F>(rh, 0x1.c71c71c71c71cp-4, -0.125);
    double w67 = madd<F>(rh, 0x1.745d1745d1746p-4, -0.1);
    double w = madd<F>(r4, madd<F>(S.hi, w67, w45), madd<F>(S.hi, w23, w01));
    double lo = (s2.lo + b.lo) + (t3l - 0.5 * S.lo) + (r4 * w + rl * (1.0 - rh + S.hi));
    return log_finish(a, b.hi, lo);
}

/* log alone needs less (a rounding test near 2^-67 relative suffices), from a finer table:
 *   x = 2^E z, z in [0.707, 1.414) (its bits from LOG_FAST_OFF on), i = the next 8 bits of
 *   those above LOG_FAST_OFF, invc = LOG_FAST_INV[i] a multiple of 2^-8 (z < 1) or 2^-9
 *   (z >= 1), |z invc - 1| < 2^-8 where invc = 1 (the two intervals beside 1), <= 2^-8.45
 *   otherwise. r = z invc - 1 is a multiple of 2^-61 below 2^-8, a double: fma(z, invc, -1) is
 *   exact, and so is (zh invc - 1) + zl invc with zh the top 44 bits of z (both products
 *   exact, the difference by Sterbenz's lemma, the sum a double).
 *   log x = E ln2 + LOG_FAST_C[i] + log(1 + r), every error below absolute:
 *   log(1 + r) = r - r^2/2 + r^3 q(r), q = 1/3 - r/4 + ... + r^6/9 (Taylor), the rest below
 *   r^9/10 (1 + 2^-7) <= 2^-75.3 |r|; r^2 = S.hi + S.lo exactly, r - S.hi/2 = s2 exactly.
 *   t = (r S.hi) q: r S.hi within 2u of r^3, q within 2.53u (two roundings, 1/3's), the
 *   product u: 5.53u |r^3| 0.3343 <= 2^-68.11 |r|. |lo| <= |t| + 2^-52.9 |r| <= 2^-17.57 |r|:
 *   its four roundings (lo, the two last sums, the rounding test's lo + err) 2^-68.57 |r|.
 *   In all 2^-67.32 |r| (2^-75.3 + 2^-68.11 + 2^-68.57): LOG_FAST_R_EPS = 2^-67.
 *   The constant part: E LN2_L1 + LOG_FAST_C.hi is exact (multiples of 2^-41 below 2^10),
 *   and so is its fast two-sum with s2.hi (|LOG_FAST_C| >= 1.97 max |r| where invc != 1, the
 *   generator's table; zero for E = 0, invc = 1). What is left, ln2 - LN2_L1 - LN2_L2
 *   (2^-95 |E|), LOG_FAST_C.lo's rounding (2^-96), the roundings of E LN2_L2 and of the sums
 *   with it (2^-94.6 (|E| + 1)) and u^2 |hi| from the last fast two-sum, is below
 *   2^-93 (|E| + 1) + 2^-106 |hi|, while |log x| >= 2^-9.1 (E = 0, invc != 1: at least
 *   0.49 |LOG_FAST_C| >= 2^-9.03) or 0.33 |E| (|LOG_FAST_C| <= 0.347):
 *   LOG_FAST_EPS = 2^-82 |hi| covers it. err = LOG_FAST_EPS |hi| + LOG_FAST_R_EPS |r|. */
constexpr double LOG_FAST_R_EPS = 0x1p-67;
constexpr double LOG_FAST_EPS = 0x1p-82;

/* The reduction log_normal and log_quick share: x 2^E0 = 2^E z, z in [0.707, 1.414), and
 * r = z/c - 1 exact (one fused multiply-add, or the product split where there is none), c the
 * table's centre i. */
struct log_fast_reduced {
    double r;
    int E, i;
};

template <bool F>
ACM_INLINE log_fast_reduced log_fast_reduce(double x, int E0)
{
    uint64_t u = bits_of(x), t = u - LOG_FAST_OFF;
    int i = (int)(t >> 44) & 255;
    int E = E0 + (int)((int64_t)t >> 52);
    double m = from_bits(u - (t & 0xfff0000000000000ULL)); /* z */
    double invc = LOG_FAST_INV[i];
    double r;
    if constexpr (F) {
        r = __builtin_fma(m, invc, -1.0);
    } else {
        double mh = from_bits(bits_of(m) & ~0x1ffULL);
        r = (mh * invc - 1.0) + (m - mh) * invc;
    }
    return {r, E, i};
}

/* log(x 2^E0) for a normal x > 0. */
template <bool F>
ACM_INLINE fast_result log_normal(double x, int E0)
{
    auto [r, E, i] = log_fast_reduce<F>(x, E0);
    dd S = mul_exact<F>(r, r);
    dd s2 = fast_two_sum(r, -0.5 * S.hi);
    /* q by Estrin's scheme: each part below 2^-6 of the leading 1/3 but (1/3 - r/4) */
    double r2 = S.hi;
    double q01 = madd<F>(r, -0.25, 0x1.5555555555555p-2);
    double q23 = madd<F>(r, -0x1.5555555555555p-3, 0.2);
    double q45 = madd<F>(r, -0.125, 0x1.2492492492492p-3);
    double q4 = madd<F>(r2, 0x1.c71c71c71c71cp-4, q45);
    double q = madd<F>(r2, madd<F>(r2, q4, q23), q01);
    double lo = (s2.lo - 0.5 * S.lo) + (r * r2) * q;
    double kd = (double)E;
    dd LC = LOG_FAST_C[i];
    dd g = fast_two_sum(madd<F>(kd, LN2_L1, LC.hi), s2.hi);
    lo = g.lo + (madd<F>(kd, LN2_L2, LC.lo) + lo);
    return {g.hi, lo, madd<F>(fabs(g.hi), LOG_FAST_EPS, fabs(r) * LOG_FAST_R_EPS), 0};
}

/* log's first stage, cheaper and looser, on log_normal's reduction (r exact, |r| < 2^-8):
 * hi + lo = C + r + P + clo, C = E LN2_L1 + LOG_FAST_C.hi (exact), C + r by a fast two-sum (|C|
 * >= 0.34 >= |r| for E != 0, |C| >= 1.97 |r| or C = 0 for E = 0), P = r^2 (r q - 1/2) with
 * log_normal's q (its truncation 2^-75.3 |r|), clo = E LN2_L2 + LOG_FAST_C.lo, every error below
 * absolute: P within 3.02u of itself (r^2, r q - 1/2 and the product rounded, q's 2.53u of a
 * term below 2^-9.4), |P| <= 2^-9 |r|: 1.52u r^2 <= 2^-60.4 |r|; the sums P + clo and g.lo + it
 * round by u (2^-9 |r| + |clo|) each, 2^-62 |r| + 2^-95 (|E| + 1) + 2^-106 |hi|, with the
 * rounding test's own sum once more. In all below 1.52 2^-60 |r| and, as in log_normal,
 * 2^-82 |hi| for the constants: LOG_QUICK_R_EPS = 1.5625 2^-60. */
constexpr double LOG_QUICK_R_EPS = 0x1.9p-60;

template <bool F>
ACM_INLINE fast_result log_quick(double x, int E0)
{
    auto [r, E, i] = log_fast_reduce<F>(x, E0);
    double r2 = r * r;
    double q01 = madd<F>(r, -0.25, 0x1.5555555555555p-2);
    double q23 = madd<F>(r, -0x1.5555555555555p-3, 0.2);
    double q45 = madd<F>(r, -0.125, 0x1.2492492492492p-3);
    double q4 = madd<F>(r2, 0x1.c71c71c71c71cp-4, q45);
    double q = madd<F>(r2, madd<F>(r2, q4, q23), q01);
    double P = r2 * madd<F>(r, q, -0.5);
    double kd = (double)E;
    dd LC = LOG_FAST_C[i];
    dd g = fast_two_sum(madd<F>(kd, LN2_L1, LC.hi), r);
    double lo = g.lo + (P + madd<F>(kd, LN2_L2, LC.lo));
    return {g.hi, lo, madd<F>(fabs(g.hi), LOG_FAST_EPS, fabs(r) * LOG_QUICK_R_EPS), 0};
}

template <bool F>
ACM_INLINE fast_result log_quick_stage(double x)
{
    int E0 = 0;
    x = scale_subnormal(x, &E0);
    return log_quick<F>(x, E0);
}

template <bool F>
ACM_INLINE fast_result log_stage(double x)
{
    int E0 = 0;
    x = scale_subnormal(x, &E0);
    return log_normal<F>(x, E0);
}

/* ---- Entry points ---- */

/* e^x overflows above log(DBL_MAX (1 + 2^-54)) = 709.7827 and is below 2^-1075, half the
 * least subnormal, from -745.1332 down: the thresholds of exp and of y log x in pow, with room
 * for y log x's rounding (2^-52 of it). Between them and the usual range the fast stage and
 * the rounding test give infinity or the accurate stage a subnormal. */
constexpr double EXP_OVERFLOW = 709.8;
constexpr double EXP_UNDERFLOW = -745.2;

/* exp x: 1 + x below 2^-54 in magnitude (e^x rounds to 1 there, and 1 + x does too),
 * infinity above EXP_OVERFLOW, zero below EXP_UNDERFLOW, subnormals between. */
template <bool F>
ACM_INLINE double exp_impl(double x)
{
    /* one test on the bits of |x| (from 2^-54 to 709) for the usual case */
    constexpr uint64_t tiny = 0x3c90000000000000ULL, large = 0x4086280000000000ULL;
    if ((bits_of(x) & 0x7fffffffffffffffULL) - tiny >= large - tiny) {
        if (x != x)
            return x + x;
        if (fabs(x) < 0x1p-54)
            return 1.0 + x;
        if (x > EXP_OVERFLOW)
            return inf;
        if (x < EXP_UNDERFLOW)
            return 0.0;
    }
    double r;
    if (round_test(exp_quick_stage<F>(x), &r) || round_test(exp_stage<F>(x), &r))
        return r;
    return exp_accurate(x);
}

/* log x: one test on the bits for what is not a positive normal number; log 1 = 0 comes out of
 * the fast stage exactly (E = 0, invc = 1, r = 0). */
template <bool F>
ACM_INLINE double log_impl(double x)
{
    double xn = x; /* x, normalized */
    int E0 = 0;
    if (bits_of(x) - 0x0010000000000000ULL >= 0x7fe0000000000000ULL) {
        if (x != x)
            return x + x;
        if (x < 0.0)
            return qnan;
        if (x == 0.0)
            return -inf; /* the pole */
        if (x == inf)
            return x;
        xn = scale_subnormal(x, &E0);
    }
    double r;
    if (round_test(log_quick<F>(xn, E0), &r) || round_test(log_normal<F>(xn, E0), &r)) /* k = 0 */
        return r;
    return log_accurate(x);
}

/* pow(x, y) = sign e^(y log|x|):
 *   z = y (hi + lo), hi + lo = log_core(|x|) within 2^-73.9 |log x| (LOG_EPS = 2^-73), with
 *   |lo| < 2^-30 |hi| (what log_core guarantees, no more): y hi = z.hi + z.lo exactly, and
 *   the two roundings after it, of y lo and of z.lo + y lo, are below u |y lo| <= 2^-83 |y hi|
 *   and u (|z.lo| + |y lo|) <= (2^-106 + 2^-83) |y hi|; |y hi| <= (1 + 2^-29) |z|, so z errs
 *   by less than 2^-73.9 |z| + 2^-81.9 |z| < 2^-73 (1 + 2^-8) |z| = POW_LOG_EPS |z|, an absolute
 *   error that e^z turns into a relative one of the same size; then exp_core on z. */
constexpr double POW_LOG_EPS = 0x1.01p-73;

template <bool F>
ACM_INLINE fast_result pow_core(dd l, double y)
{
    dd z = mul_exact<F>(y, l.hi);
    z = fast_two_sum(z.hi, z.lo + y * l.lo); /* |z.lo| <= ulp(z.hi)/2 for exp_core */
    fast_result e = exp_core<F>(z.hi, z.lo);
    e.err += e.hi * fabs(z.hi) * POW_LOG_EPS;
    return e;
}

/* pow's first stage, from log's and exp's first stages: l = log_stage(x), hi + lo within l.err
 * of log x (its bound, computed with it); z = y hi + y lo, normalized (|z.lo| <= ulp(z.hi)/2):
 * y hi exact, y lo (below 2^-16.5 |z|) and the sums rounded by 2^-68.5 |z| at most, so that z
 * errs by dz <= |y| l.err + 2^-68 |z.hi|; then e^z as in exp_quick_stage, with z.lo carried
 * into the polynomial as z.lo e^r (exp_core's form, its rest below 2^-110). e^z errs by
 * 1.001 dz, below 1.02 dz of hi (the result is at least 0.989 T.hi), and by exp_quick_stage's
 * 1.5 2^-60 (z.lo adds below 2^-90). What this stage leaves goes to pow_core. */
constexpr double POW_QUICK_Z = 0x1.08p0; /* 1.03: 1.02 and the rounding of the bound itself */

template <bool F>
ACM_INLINE fast_result pow_quick(const fast_result &l, double y)
{
    dd z = mul_exact<F>(y, l.hi);
    z = fast_two_sum(z.hi, z.lo + y * l.lo);
    double t = madd<F>(z.hi, INV_LN2_128, SHIFT);
    double kd = t - SHIFT;
    int ki = (int)kd, j = ki & 127;
    double r = madd<F>(-kd, LN2_128_1, z.hi); /* exact */
    r = madd<F>(-kd, LN2_128_2, r);
    double p = exp_poly<F>(r, r * r);
    double q = madd<F>(z.lo, 1.0 + (r + p), p);
    dd T = EXP2_128[j];
    double lo = madd<F>(T.hi, r, madd<F>(T.hi, q, T.lo));
    double dz = madd<F>(fabs(y), l.err, fabs(z.hi) * 0x1p-68);
    return {T.hi, lo, T.hi * madd<F>(dz, POW_QUICK_Z, EXP_QUICK_EPS), ki >> 7 /* floor(ki/128) */};
}

/* 0 when y (finite or infinite, not 0) is not an integer, 1 when it is odd, 2 when even: from
 * the bits below the binary point. */
ACM_INLINE int integer_class(double y)
{
    uint64_t u = bits_of(y) & 0x7fffffffffffffffULL;
    int e = (int)(u >> 52) - 1023;
    if (e < 0)
        return 0;
    if (e > 52)
        return 2;
    int fraction = 52 - e; /* bits below the binary point */
    if (fraction && (u & ((1ULL << fraction) - 1)))
        return 0;
    return (u >> fraction) & 1 ? 1 : 2;
}

/* x^y for finite x > 0, x != 1, and finite y != 0, times sign. */
template <bool F>
ACM_INLINE double pow_positive(double ax, double y, double sign)
{
    fast_result lq = log_stage<F>(ax);
    double t = y * (lq.hi + lq.lo); /* y log x to 2^-52 */
    if (t > EXP_OVERFLOW)
        return sign * inf;
    if (t < EXP_UNDERFLOW)
        return sign * 0.0;
    double r;
    if (round_test(pow_quick<F>(lq, y), &r))
        return sign * r;
    fast_result f = pow_core<F>(log_core<F>(ax), y);
    if (round_test(f, &r))
        return sign * r;
    if (pow_exact(ax, y, &r))
        return sign * r;
    return sign * pow_accurate(ax, y);
}

template <bool F>
ACM_INLINE double pow_impl(double x, double y)
{
    if (x > 0.0 && x < inf && x != 1.0 && fabs(y) < inf && y != 0.0) /* the usual case, no NaN */
        return pow_positive<F>(x, y, 1.0);
    if (y == 0.0 || x == 1.0)
        return 1.0;
    if (y != y)
        return y + y; /* y's NaN when both are: the same on every target */
    if (x != x)
        return x + x;
    double ax = fabs(x), ay = fabs(y);
    int yint = integer_class(y);
    if (ay == inf) {
        if (ax == 1.0)
            return 1.0; /* (-1)^+-inf */
        return (ax > 1.0) == (y > 0.0) ? inf : 0.0;
    }
    if (x == 0.0) {
        if (y < 0.0)
            return yint == 1 ? 1.0 / x : inf;
        return yint == 1 ? x : 0.0;
    }
    if (ax == inf) {
        if (x > 0.0)
            return y < 0.0 ? 0.0 : inf;
        if (y < 0.0)
            return yint == 1 ? -0.0 : 0.0;
        return yint == 1 ? -inf : inf;
    }
    /* x < 0 */
    if (yint == 0)
        return qnan;
    double sign = yint == 1 ? -1.0 : 1.0;
    if (ax == 1.0)
        return sign; /* (-1)^y for an integer y */
    return pow_positive<F>(ax, y, sign);
}

/* ---- sinh, cosh ---- */

/* sinh x for 2^-26 <= |x| < 1/8: x + x s, s = x^2/6 + x^4 w, w = 1/5! + x^2/7! + ... + x^8/13!
 * (the rest x^14/15! < 2^-82 of s's sum); x^2 and x^2/6's high part and x times it as exact
 * products, so that what is rounded is below 2^-17.9 of x: w's rounding 4u, the sums' 3u, of
 * that, 2^-67.9 in all, and the constants' 2^-107. SINH_SERIES_EPS = 2^-67. */
constexpr double SINH_SERIES_EPS = 0x1p-67;

template <bool F>
ACM_INLINE fast_result sinh_series(double x)
{
    dd X2 = mul_exact<F>(x, x);
    double x2 = X2.hi;
    dd D = mul_exact<F>(x2, SIXTH.hi);
    double dl = D.lo + (x2 * SIXTH.lo + X2.lo * SIXTH.hi);
    double w = madd<F>(x2, 0x1.6124613a86d09p-33, 0x1.ae64567f544e4p-26);
    w = madd<F>(x2, w, 0x1.71de3a556c734p-19);
    w = madd<F>(x2, w, 0x1.a01a01a01a01ap-13);
    w = madd<F>(x2, w, 0x1.1111111111111p-7);
    dd P = mul_exact<F>(x, D.hi);
    dd s = fast_two_sum(x, P.hi);
    double lo = s.lo + (P.lo + x * (dl + x2 * x2 * w));
    return {s.hi, lo, fabs(s.hi) * SINH_SERIES_EPS, 0};
}

/* From one reduction of |x| (exp_reduce): E = e^|x| and G = e^-|x| (the table at (128 - j) mod
 * 128 and the polynomial at -r), each to 2^-67.95 as in exp_core, with hi in [0.99, 2.02].
 *   cosh = (E + G)/2 and sinh = (E - G)/2; G/E = e^-2|x| puts G's hi at 2^(kG - kE) of E's
 *   scale; below 2^-120 of E (|x| > HYP_G_NEGLIGIBLE = 41.6, as e^-83.2 < 2^-120) G is left out,
 *   an error under 2^-119. Between HYP_G_LOW = 20 and there, G < e^-40 E < 2^-57.7 E goes to
 *   the low part alone as 2^(kG - kE) T.hi (1 - rh), within 2^-17 of G (the terms from rh^2/2
 *   on, rl, T.lo and two roundings): an error below 2^-74.7 of E, which the bounds below
 *   absorb (they leave more than 2^-70 of room).
 *   The sum: E.hi + G.hi exact, then the lows, 3 roundings of at most 2^-17 of E: 2^-68.9.
 *   cosh: 2^-67.95 + 2^-68.9 < 2^-67.3, HYP_EPS = 2^-67. sinh: the sum's error grows by
 *   coth |x|, at most 8.04 from 1/8 on (2^-64.3, SINH_EPS_8 = 2^-64) and 1.32 from 1 on
 *   (2^-66.9, SINH_EPS_1 = 2^-66.5). */
constexpr double HYP_G_NEGLIGIBLE = 41.6;
constexpr double HYP_G_LOW = 20.0;
constexpr double HYP_EPS = 0x1p-67;
constexpr double SINH_EPS_8 = 0x1p-64;
constexpr double SINH_EPS_1 = 0x1.6a09e667f3bcdp-67;

template <bool F>
ACM_INLINE fast_result hyp_core(double ax, double sign_g, double eps)
{
    exp_reduced a = exp_reduce<F>(ax);
    double r2 = a.rh * a.rh;
    double p = exp_poly<F>(a.rh, r2);
    fast_result E = exp_finish<F>(EXP2_128[a.j], a.rh, madd<F>(a.rl, 1.0 + (a.rh + p), p), a.k);
    double gh = 0.0, gl = 0.0;
    if (ax > HYP_G_LOW) {
        if (ax <= HYP_G_NEGLIGIBLE) {
            /* G below 2^-57.7 of E: only its leading terms, into the low part */
            int jn = (128 - a.j) & 127, kn = -a.k - (a.j != 0);
            gl = madd<F>(-EXP2_128[jn].hi, a.rh, EXP2_128[jn].hi) * (sign_g * pow2(kn - a.k));
        }
    } else {
        /* e^-ax = 2^(-k - [j > 0]) 2^(((128 - j) mod 128)/128) e^(-rh - rl), the same bounds */
        double pn = exp_poly<F>(-a.rh, r2);
        int jn = (128 - a.j) & 127, kn = -a.k - (a.j != 0);
        fast_result G = exp_finish<F>(EXP2_128[jn], -a.rh, pn - a.rl * (1.0 + (pn - a.rh)), kn);
        double s = sign_g * pow2(kn - a.k); /* kn - k >= -121 */
        gh = G.hi * s;
        gl = G.lo * s;
    }
    dd s = fast_two_sum(E.hi, gh);
    double lo = s.lo + (E.lo + gl);
    return {s.hi, lo, fabs(s.hi) * eps, E.k - 1};
}

/* The first stage of sinh and cosh from |x| = 4 on, cheaper and looser (as exp_quick_stage):
 * 2 cosh x (or 2 sinh x) = E + sign_g G, E = e^|x| = 2^k T (1 + r + p) with hi = T.hi,
 * lo = T.hi r + ((T.hi p + T.lo) + g), and G = e^-|x| (below e^-8 = 2^-11.54 of E) as one double
 * g in E's scale: 2^(kG - k) TG.hi (1 + (pG - r)), pG = exp_poly(-r) up to 20 and 0 beyond.
 * Every error relative to T (>= 1): E's as in exp_quick_stage, but lo (now below 2^-8.2, g at
 * most 2^-10.5) rounds by 2^-61.2, or 2^-61.53 + 2^-61.2 without FMA, and the inner sum with g
 * by 2^-63.4; g errs by 3u of G (TG.lo left out, pG - r and the product rounded; pG's
 * truncation 2^-72, or r^2/2 < 2^-18 of G beyond 20 where G < 2^-57.7 E), 2^-62.94 of E.
 * In all below 1.36 2^-60 of T e^r, 1.375 2^-60 of E, 1.0004 times that of E - G; the rounding
 * test's own sum adds u (|lo| + err), 2^-61.2: 1.82 2^-60, below HYP_QUICK_EPS = 2^-59. */
constexpr double HYP_QUICK_MIN = 4.0;
constexpr double HYP_QUICK_EPS = 0x1p-59;

template <bool F>
ACM_INLINE fast_result hyp_quick(double ax, double sign_g)
{
    double t = madd<F>(ax, INV_LN2_128, SHIFT);
    double kd = t - SHIFT;
    int ki = (int)kd, j = ki & 127, k = ki >> 7; /* floor(ki/128) */
    double r = madd<F>(-kd, LN2_128_1, ax); /* exact */
    r = madd<F>(-kd, LN2_128_2, r);
    double r2 = r * r;
    double p = exp_poly<F>(r, r2);
    dd T = EXP2_128[j];
    double g = 0.0;
    if (ax <= HYP_G_NEGLIGIBLE) {
        int jn = (128 - j) & 127, kn = -k - (j != 0);
        double pn = ax > HYP_G_LOW ? 0.0 : exp_poly<F>(-r, r2);
        double tn = EXP2_128[jn].hi;
        g = madd<F>(tn, pn - r, tn) * (sign_g * pow2(kn - k)); /* kn - k >= -121 */
    }
    double lo = madd<F>(T.hi, r, madd<F>(T.hi, p, T.lo) + g);
    return {T.hi, lo, T.hi * HYP_QUICK_EPS, k - 1};
}

/* The fast stage of sinh for 2^-26 <= ax <= 710.5. */
template <bool F>
ACM_INLINE fast_result sinh_stage(double ax)
{
    if (ax < 0.125)
        return sinh_series<F>(ax);
    return hyp_core<F>(ax, -1.0, ax < 1.0 ? SINH_EPS_8 : ax <= HYP_G_NEGLIGIBLE ? SINH_EPS_1 : HYP_EPS);
}

/* |x| < 2^-26, |x| > 710.5 or NaN: one test on the bits of |x|. */
ACM_INLINE bool outside_hyp(double x)
{
    constexpr uint64_t tiny = 0x3e50000000000000ULL, large = 0x4086340000000001ULL; /* 2^-26, above 710.5 */
    return (bits_of(x) & 0x7fffffffffffffffULL) - tiny >= large - tiny;
}

template <bool F>
ACM_INLINE double sinh_impl(double x)
{
    if (outside_hyp(x)) {
        if (x != x)
            return x + x;
        if (fabs(x) < 0x1p-26)
            return x; /* x^2/6 < 2^-54.5: sinh x rounds to x */
        return bits_of(x) >> 63 ? -inf : inf;
    }
    double ax = fabs(x), r;
    if (!(ax >= HYP_QUICK_MIN && round_test(hyp_quick<F>(ax, -1.0), &r)) && !round_test(sinh_stage<F>(ax), &r))
        r = sinh_accurate(ax);
    return bits_of(x) >> 63 ? -r : r;
}

template <bool F>
ACM_INLINE double cosh_impl(double x)
{
    if (outside_hyp(x)) {
        if (x != x)
            return x + x;
        if (fabs(x) < 0x1p-26)
            return 1.0; /* x^2/2 < 2^-53: cosh x rounds to 1 */
        return inf;
    }
    double ax = fabs(x), r;
    if ((ax >= HYP_QUICK_MIN && round_test(hyp_quick<F>(ax, 1.0), &r)) || round_test(hyp_core<F>(ax, 1.0, HYP_EPS), &r))
        return r;
    return cosh_accurate(ax);
}

/* ---- Dispatch ---- */

template <bool F>
ACM_INLINE fast_result pow_stage(double x, double y)
{
    return pow_core<F>(log_core<F>(x), y);
}

template <bool F>
ACM_INLINE fast_result pow_quick_stage(double x, double y)
{
    return pow_quick<F>(log_stage<F>(x), y);
}

template <bool F>
ACM_INLINE fast_result sinh_quick_stage(double x)
{
    return hyp_quick<F>(x, -1.0);
}

template <bool F>
ACM_INLINE fast_result cosh_quick_stage(double x)
{
    return hyp_quick<F>(x, 1.0);
}

template <bool F>
ACM_INLINE fast_result cosh_stage(double x)
{
    return hyp_core<F>(x, 1.0, HYP_EPS);
}

ACM_VARIANTS(fast_result, exp_fast_any, exp_stage, (double x), (x))
ACM_VARIANTS(fast_result, exp_quick_any, exp_quick_stage, (double x), (x))
ACM_VARIANTS(fast_result, log_fast_any, log_stage, (double x), (x))
ACM_VARIANTS(fast_result, log_quick_any, log_quick_stage, (double x), (x))
ACM_VARIANTS(fast_result, pow_fast_any, pow_stage, (double x, double y), (x, y))
ACM_VARIANTS(fast_result, pow_quick_any, pow_quick_stage, (double x, double y), (x, y))
ACM_VARIANTS(fast_result, sinh_fast_any, sinh_stage, (double x), (x))
ACM_VARIANTS(fast_result, cosh_fast_any, cosh_stage, (double x), (x))
ACM_VARIANTS(fast_result, sinh_quick_any, sinh_quick_stage, (double x), (x))
ACM_VARIANTS(fast_result, cosh_quick_any, cosh_quick_stage, (double x), (x))

} // namespace

namespace acm {

/* The fast stages for the tests: exp for |x| <= 745.2, log for finite x > 0, pow for x > 0
 * and |y log x| <= 746, sinh and cosh for 2^-26 <= x <= 710.5. */
fast_result exp_fast(double x)
{
    return exp_fast_any(x);
}

fast_result exp_quick(double x)
{
    return exp_quick_any(x);
}

fast_result log_fast(double x)
{
    return log_fast_any(x);
}

fast_result log_quick(double x)
{
    return log_quick_any(x);
}

fast_result pow_fast(double x, double y)
{
    return pow_fast_any(x, y);
}

fast_result pow_quick(double x, double y)
{
    return pow_quick_any(x, y);
}

fast_result sinh_fast(double x)
{
    return sinh_fast_any(x);
}

fast_result cosh_fast(double x)
{
    return cosh_fast_any(x);
}

fast_result sinh_quick(double x)
{
    return sinh_quick_any(x);
}

fast_result cosh_quick(double x)
{
    return cosh_quick_any(x);
}

} // namespace acm

/* ---- The C entry points, resolved once (ACM_ENTRY) ---- */

ACM_ENTRY(double, __acm_exp, exp_impl, (double x), (x))
ACM_ENTRY(double, __acm_log, log_impl, (double x), (x))
ACM_ENTRY(double, __acm_pow, pow_impl, (double x, double y), (x, y))
ACM_ENTRY(double, __acm_sinh, sinh_impl, (double x), (x))
ACM_ENTRY(double, __acm_cosh, cosh_impl, (double x), (x))
