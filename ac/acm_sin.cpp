/* The runtime's math library: sin and cos, correctly rounded.
 *
 * x = n pi/2 + r, |r| <= pi/4, and sin x, cos x are +-sin r or +-cos r by n mod 4. A fast path
 * in double arithmetic gives hi + lo within 2^-66 |hi| of the result (2^-65 for sin r,
 * |r| < 3/256); the rounding test (round_test) returns it unless the interval straddles a
 * midpoint between two doubles, about one call in 5000. Then the accurate path recomputes the result in 256-bit fixed point
 * (acm_trig_internal.h) with a relative error below 2^-189.
 *
 * Why 2^-189 is enough: sin x and cos x are transcendental for x != 0 (Lindemann), so never a
 * midpoint, and the published searches for worst cases (Lefevre and Muller; Hanrot, Lefevre,
 * Stehle and Zimmermann for the largest binade) find none closer to one than about 2^-(53+67)
 * relative. Beyond the ranges they cover, a run of 135 equal bits after the rounding bit (what
 * 2^-189 leaves) among 2^63 arguments would be a chance of 2^-72. */
#include "ac/acm_trig_internal.h"

using namespace acm;

namespace {

/* ---- Reduction ---- */

/* x 2/pi = 4k + q + f for x >= 1/2, |f| <= 1/2: returns q and |f| as nf = K - 1 words of
 * fraction, most significant first (f[0] holds weights 2^-1 .. 2^-32); *negative when f < 0.
 * x = M 2^E with an integer M < 2^53, so the bits of 2/pi above weight 2^(1-E) only add
 * multiples of 4: K words are taken from the one holding that weight, and the bits below them
 * move x 2/pi by less than 2^(55+31-32K); cutting the fraction to K - 1 words adds 2^(32-32K).
 * So |f| is known within 2^(87-32K) (Payne-Hanek, in integer arithmetic). */
int reduce_payne_hanek(double x, int K, uint32_t *f, bool *negative)
{
    uint64_t u = bits_of(x);
    int E = (int)(u >> 52) - 1075;
    uint64_t M = (u & 0x000fffffffffffffULL) | 0x0010000000000000ULL;
    int i0 = 62 + E, ws = i0 / 32, d = i0 % 32; /* weight 2^(1-E) is bit d of word ws from the top */
    /* p[1 ..] = M times the K words, least significant first; p[0] = 0 pads the bottom */
    uint32_t p[16] = {};
    const uint32_t m[2] = {(uint32_t)M, (uint32_t)(M >> 32)};
    for (int i = 0; i < K; ++i) {
        uint64_t a = TWO_OVER_PI[ws + K - 1 - i], c = 0;
        for (int j = 0; j < 2; ++j) {
            c += a * m[j] + p[1 + i + j];
            p[1 + i + j] = (uint32_t)c;
            c >>= 32;
        }
        p[1 + i + 2] = (uint32_t)c;
    }
    /* weight 2^w sits at bit 32K + 30 - d + w of p */
    auto bits32 = [&](int pos) {
        int w = pos >> 5, b = pos & 31;
        return (uint32_t)((((uint64_t)p[w + 1] << 32) | p[w]) >> b);
    };
    int base = 32 * K + 30 - d;
    int q = (int)(bits32(base) & 3);
    for (int i = 0; i < K - 1; ++i)
        f[i] = bits32(base - 32 - 32 * i);
    *negative = (f[0] >> 31) != 0;
    if (*negative) { /* f >= 1/2: the nearest integer is one up, and |f| = 1 - f */
        q = (q + 1) & 3;
        uint64_t borrow = 1;
        for (int i = K - 2; i >= 0; --i) {
            uint64_t t = (uint64_t)(uint32_t)~f[i] + borrow;
            f[i] = (uint32_t)t;
            borrow = t >> 32;
        }
    }
    return q;
}

/* a b = hi 2^64 + lo, exactly: one 64x64 -> 128 product where the compiler has it, else the
 * same integer product from four of 32 x 32 bits (the same bits on every target). */
struct u128 {
    uint64_t hi, lo;
};

ACM_INLINE u128 mul_u64(uint64_t a, uint64_t b)
{
#if defined(__SIZEOF_INT128__)
    unsigned __int128 p = (unsigned __int128)a * b;
    return {(uint64_t)(p >> 64), (uint64_t)p};
#else
    uint64_t a0 = (uint32_t)a, a1 = a >> 32, b0 = (uint32_t)b, b1 = b >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0;
    uint64_t mid = (p00 >> 32) + (uint32_t)p01 + (uint32_t)p10; /* < 3 2^32: no overflow */
    return {a1 * b1 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), mid << 32 | (uint32_t)p00};
#endif
}

/* TWO_OVER_PI's words two by two: entry i holds words i and i + 1, one load for 64 bits. */
enum { TWO_OVER_PI_NPAIRS = sizeof TWO_OVER_PI / sizeof TWO_OVER_PI[0] - 1 };
/* the largest exponent, E = 971, reads pairs up to (62 + 971)/32 + 6 */
static_assert((62 + 971) / 32 + 6 < TWO_OVER_PI_NPAIRS, "2/pi too short for the largest doubles");
struct two_over_pi_pairs {
    uint64_t w[TWO_OVER_PI_NPAIRS];
};
constexpr two_over_pi_pairs make_two_over_pi_pairs()
{
    two_over_pi_pairs p = {};
    for (int i = 0; i < TWO_OVER_PI_NPAIRS; ++i)
        p.w[i] = (uint64_t)TWO_OVER_PI[i] << 32 | TWO_OVER_PI[i + 1];
    return p;
}
constexpr two_over_pi_pairs TWO_OVER_PI_PAIRS = make_two_over_pi_pairs();

/* 64 bits of 2/pi from bit d (0 .. 31) of TWO_OVER_PI[w] on, d = 0 the top bit of the word. */
ACM_INLINE uint64_t two_over_pi_64(unsigned w, unsigned d)
{
    uint64_t a = TWO_OVER_PI_PAIRS.w[w], b = TWO_OVER_PI_PAIRS.w[w + 2];
    return a << d | (b >> 1) >> (63 - d); /* b >> (64 - d), defined for d = 0 too */
}

/* |x| = n pi/2 + r for the fast path: returns n mod 4 and r as a double-double with
 * |r.lo| <= ulp(r.hi)/2 and an error below 2^-71.5 |r|.
 *
 * The bound rests on the fact that no double lies closer than 2^-60.9 to a non-zero multiple of
 * pi/2 (Muller, Elementary Functions, the worst case of additive range reduction for doubles):
 * |r| >= 2^-61 whenever n != 0.
 *   |x| < 2^20: r = x - n PIO2_1 - n PIO2_2 - n PIO2_3 - n PIO2_4 (Cody-Waite). n < 2^20, so
 *   the first three products are exact, x - n PIO2_1 is exact (Sterbenz) and a two-sum keeps
 *   t = x - n PIO2_1 - n PIO2_2 exactly. Left over: the rounding of n PIO2_4 (2^20 2^-103 2^-53)
 *   and n times the 2^-159 that pi/2 leaves over, below 2^-135 = 2^-74 |r|. Then, when
 *   |t.hi| > 2^-28, t.lo - n PIO2_3 - n PIO2_4 (below 2^-48) in double: two roundings of
 *   2^-101, 2^-72 |r| together; otherwise double-double additions (2^-104 |r|).
 *   Beyond (Payne-Hanek in 64-bit words): |x| = M 2^E, M < 2^53 an integer, E >= -32. The bits
 *   of 2/pi of weight 2^(2-E) and above add multiples of 4 to x 2/pi, so the window G of the 192
 *   bits from weight 2^(1-E) down to 2^(-E-190) is all that counts: x 2/pi = 4k + M G 2^-190 +
 *   t, 0 <= t < M 2^E 2^(-E-190) < 2^-137 (the bits below the window). M G mod 2^192 is exact
 *   in integers: M W0 mod 2^64 (its high half only adds multiples of 4), and M W1, M W2 whole,
 *   W0, W1, W2 the window's words. Its top two bits and the next are n mod 4 (to the nearest);
 *   the rest, shifted, is f = x 2/pi - n in [-1/2, 1/2) as a signed 192-bit fraction, and
 *   its one's complement when negative (-f less 2^-192): |f| within 2^-137 + 2^-192, 2^-75.3
 *   |f| since |f| >= 2^-61.6. Then the 106 bits of |f| from its leading one (above weight 2^-64,
 *   so the top word is never 0) to a double-double, leaving out less than 2^-105 |f|, and a
 *   product by pi/2 (2^-104). */
template <bool FMA>
ACM_INLINE int reduce_fast(double ax, dd *r)
{
    if (ax < 0x1p20) {
        double n = (ax * INV_PIO2 + 0x1.8p52) - 0x1.8p52; /* the nearest integer */
        dd t = two_sum(ax - n * PIO2_1, -(n * PIO2_2));
        if (fabs(t.hi) > 0x1p-28) {
            *r = fast_two_sum(t.hi, (t.lo - n * PIO2_3) - n * PIO2_4);
        } else {
            t = dd_add_d(t, -(n * PIO2_3));
            *r = dd_add_d(t, -(n * PIO2_4));
        }
        return (int)n & 3;
    }
    uint64_t u = bits_of(ax);
    int E = (int)(u >> 52) - 1075;
    uint64_t M = (u & 0x000fffffffffffffULL) | 0x0010000000000000ULL;
    unsigned i0 = 62 + E, w = i0 >> 5, d = i0 & 31; /* weight 2^(1-E) is bit i0 of TWO_OVER_PI */
    uint64_t W0 = two_over_pi_64(w, d), W1 = two_over_pi_64(w + 2, d), W2 = two_over_pi_64(w + 4, d);
    /* (R2, R1, R0) = M G mod 2^192, R2 bit 63 weighing 2^1 */
    u128 p1 = mul_u64(M, W1), p2 = mul_u64(M, W2);
    uint64_t R0 = p2.lo, R1 = p1.lo + p2.hi;
    uint64_t R2 = p1.hi + (R1 < p2.hi) + M * W0;
    int q = (int)((R2 + (1ULL << 61)) >> 62); /* n mod 4, 0 .. 3 */
    /* f 2^192 in two's complement, then |f| 2^192 (one's complement when f < 0) */
    uint64_t neg = (uint64_t)((int64_t)(R2 << 2) >> 63);
    uint64_t A2 = (R2 << 2 | R1 >> 62) ^ neg, A1 = (R1 << 2 | R0 >> 62) ^ neg, A0 = (R0 << 2) ^ neg;
    int lz = __builtin_clzll(A2 | 1); /* A2 >= 4: lz <= 61, and the | 1 changes nothing */
    uint64_t top = A2 << lz | (A1 >> 1) >> (63 - lz), next = A1 << lz | (A0 >> 1) >> (63 - lz);
    /* |f| = (top + next 2^-64) 2^(-lz-64) and less than 2^-64 units of top below: the first 53
     * bits of that for hi, the next 53 for lo, each an integer below 2^53 (converted exactly,
     * signed, which is cheaper than unsigned) times a power of 2 */
    dd fr = {(double)(int64_t)(top >> 11) * pow2(-lz - 53),
             (double)(int64_t)((top & 0x7ff) << 42 | next >> 22) * pow2(-lz - 106)};
    dd pr = dd_mul_t<FMA>(fr, PIO2);
    *r = {flip_sign(pr.hi, neg != 0), flip_sign(pr.lo, neg != 0)};
    return q;
}

/* ---- Fast path ---- */

/* sin |r| (want_cos false) or cos |r| for |r| <= pi/4 + 2^-50.
 *   |r| = t + b + rl, t = j/128 the nearest such fraction to a = |r.hi|, rl = +-r.lo:
 *   j = (floor(256 a) + 1)/2 in integers (256 a is exact), so 2j - 1 <= 256 a < 2j + 1 and
 *   b = a - t lies in [-2^-8, 2^-8); b is exact: a itself for j = 0, and for j >= 1 a >= t/2
 *   (Sterbenz's lemma). (Rounding a 128 + 1/2 instead gives j = 1 for a = 2^-8 - 2^-61, where
 *   a - 2^-7 = -(2^-8 + 2^-61) needs a bit below a's last.) S, C = sin t, cos t as double-doubles from SINCOS_J128;
 *   cm1 = cos b - 1 = z (-1/2 + z (1/4! - z/6!)), sm = sin b - b = b z (-1/3! + z (1/5! - z/7!)),
 *   z = b^2 (the next terms are below 2^-79 and 2^-90);
 *   sin(t + b + rl) = S_hi + C_hi b + [S_lo + C_lo b + rl (C_hi - S_hi b) + C_hi sm + S_hi cm1],
 *   cos(t + b + rl) = C_hi - S_hi b + [C_lo - S_lo b - rl (S_hi + C_hi b) - S_hi sm + C_hi cm1],
 *   the leading pair by an exact product and a fast two-sum (|S_hi| >= 2^-7.01 > |C_hi b| for
 *   j >= 1, and S = 0 for j = 0; C_hi > 0.69 > |S_hi b|), the bracket in double with the largest
 *   term last.
 * Error: cm1 carries 2^-51.5 of its size, 2^-17: 2^-68.5 S_hi; the product S_hi cm1, the last
 * addition and the neglected S_lo cm1 round by 2^-70 S_hi each; the rest stays below 2^-75.9,
 * but for the neglected rl C_hi cm1 (sin) or rl S_hi cm1 (cos), from sin and cos of b + rl:
 * below 2^-69.8 of the result (|rl| <= 2^-53 |r|).
 * For sin and j = 1, the result is at least S_hi/2 and 2^-8, so the relative error is below
 * 2 (2^-68.5 + 3 2^-70) + 2^-75.9/2^-8 + 2^-69.8 < 2^-65.95; for j >= 2 at least 3 S_hi/4 and
 * 2^-7: below 4/3 (2^-68.5 + 3 2^-70) + 2^-75.9/2^-7 + 2^-69.8 < 2^-66.55; for j = 0 below
 * 2^-68. For cos (result > 0.69) below 2^-66.7. With the reduction's 2^-71.5 and 2^-100 for the
 * rounding test, the bound is 2^-65 |hi| for sin with j <= 1, 2^-66 |hi| otherwise. */
template <bool FMA>
ACM_INLINE fast_result sincos_kernel(dd r, bool want_cos)
{
    double a = fabs(r.hi);
    double rl = flip_sign(r.lo, r.hi < 0.0);
    int j = ((int)(a * 256.0) + 1) >> 1;
    double b = a - j * 0x1p-7;
    /* (A, B) = (S, C) for sin, (C, -S) for cos: both are A + B b + [...] (no branch) */
    const double *T = SINCOS_J128[j]; /* S_hi, S_lo, C_hi, C_lo */
    int o = 2 * want_cos;
    double Ah = T[o], Al = T[o + 1], Bh = flip_sign(T[2 - o], want_cos), Bl = flip_sign(T[3 - o], want_cos);
    double z = b * b;
    double cm1 = z * madd<FMA>(z, madd<FMA>(z, -0x1.6c16c16c16c17p-10, 0x1.5555555555555p-5), -0.5);
    double sm = b * z * madd<FMA>(z, madd<FMA>(z, -0x1.a01a01a01a01ap-13, 0x1.1111111111111p-7),
                                  -0x1.5555555555555p-3);
    dd p = mul_exact<FMA>(Bh, b);
    dd s = fast_two_sum(Ah, p.hi);
    double lo = (s.lo + p.lo) + madd<FMA>(Bl, b, Al);
    lo = madd<FMA>(Ah, cm1, madd<FMA>(Bh, sm, madd<FMA>(rl, madd<FMA>(-Ah, b, Bh), lo)));
    return {s.hi, lo, (want_cos || j >= 2 ? 0x1p-66 : 0x1p-65) * fabs(s.hi), 0};
}

/* sin |x| or cos x for 2^-27 <= |x| < inf. */
template <bool FMA>
ACM_INLINE fast_result sincos_fast(double ax, bool want_cos)
{
    dd r = {ax, 0.0};
    int q = ax < PIO4.hi ? 0 : reduce_fast<FMA>(ax, &r);
    int k = (q + want_cos) & 3; /* sin x = sin r, cos r, -sin r, -cos r for k = 0 .. 3 */
    bool use_cos = k & 1, negative = (k >> 1) ^ (!use_cos & (r.hi < 0.0));
    fast_result a = sincos_kernel<FMA>(r, use_cos);
    a.hi = flip_sign(a.hi, negative);
    a.lo = flip_sign(a.lo, negative);
    return a;
}

ACM_VARIANTS(fast_result, sincos_fast_any, sincos_fast, (double ax, bool want_cos), (ax, want_cos))

/* ---- Accurate path ---- */

/* The same in 256-bit fixed point.
 *   |x| < pi/4: r = |x| exactly (|x| >= 2^-27 has no bit below 2^-80);
 *   otherwise Payne-Hanek with 12 words, |f| within 2^-297, cut to 256 bits; r = |f| pi/2 within
 *   2^-252.3 absolute (the fraction to 2^-256, pi/2 to 2^-256, the product), 2^-191 relative
 *   since |r| >= 2^-61;
 *   sin r = r (1/1! - r^2 (1/3! - r^2 (1/5! - ...))), cos r = 1/0! - r^2 (1/2! - r^2 (...)), to
 *   r^54/55! and r^56/56! (the first term left out is below 2^-270); each step truncates
 *   (2^-252.8) and scales the error before it by r^2 < 0.62: 2^-251.4 in all, and the
 *   coefficients 2^-256 each.
 * The result is at least 2^-62, so its relative error is below 2^-189 (2^-250.5 absolute). */
double sincos_accurate(double ax, bool want_cos)
{
    fx r;
    bool rneg = false;
    int q = 0;
    if (ax < PIO4.hi) {
        r = fx_from_double(ax);
    } else {
        uint32_t f[11];
        q = reduce_payne_hanek(ax, 12, f, &rneg);
        fx fr = {};
        for (int i = 0; i < FX_WORDS - 1; ++i)
            fr.w[i + 1] = f[i];
        r = fx_mul(fr, PIO2_FX);
    }
    int k = (q + want_cos) & 3;
    bool use_cos = k & 1, negative = k & 2;
    if (!use_cos && rneg)
        negative = !negative;
    /* sum of (-1)^k r^2k / (2k + s)!, s = 1 (sin r / r) or 0 (cos r), k <= 28 - s */
    int s = !use_cos;
    fx r2 = fx_mul(r, r), t = INV_FACT_FX[56 - s];
    for (int k = 27 - s; k >= 0; --k)
        t = fx_sub(INV_FACT_FX[2 * k + s], fx_mul(r2, t));
    if (!use_cos)
        t = fx_mul(t, r);
    return fx_to_double(t, negative);
}

/* sin x = x for 0 < |x| < 2^-26: x - sin x < |x|^3/6 < 2^-54.5 |x|, less than half the gap
 * below |x| (2^-54 |x| at the least).
 * cos x = 1 for |x| < 2^-27: 1 - cos x < x^2/2 < 2^-55, half the gap below 1 is 2^-54. */
ACM_INLINE bool sincos_shortcut(double x, bool want_cos, double *out)
{
    double ax = fabs(x);
    if (!(ax <= 0x1.fffffffffffffp1023)) {
        *out = x - x; /* NaN for infinities and NaN */
        return true;
    }
    if (ax < (want_cos ? 0x1p-27 : 0x1p-26)) {
        *out = want_cos ? 1.0 : x;
        return true;
    }
    return false;
}

template <bool FMA>
ACM_INLINE double sincos(double x, bool want_cos)
{
    double r;
    if (sincos_shortcut(x, want_cos, &r))
        return r;
    double ax = fabs(x);
    if (!round_test(sincos_fast<FMA>(ax, want_cos), &r))
        r = sincos_accurate(ax, want_cos);
    return flip_sign(r, !want_cos && x < 0.0);
}

/* sin x and cos x together: one reduction and one kernel, whose common parts (the table row,
 * b, cos b - 1, sin b - b) the compiler computes once for both results; each result is the one
 * sincos gives, its fast path the same formula, so the same bits. */
template <bool FMA>
ACM_INLINE acm_sincos_pair sincos_both(double x)
{
    double ax = fabs(x);
    if (!(ax >= 0x1p-26 && ax <= 0x1.fffffffffffffp1023)) /* the shortcuts, NaN included */
        return {sincos<FMA>(x, false), sincos<FMA>(x, true)};
    dd r = {ax, 0.0};
    int q = ax < PIO4.hi ? 0 : reduce_fast<FMA>(ax, &r);
    const fast_result k[2] = {sincos_kernel<FMA>(r, false), sincos_kernel<FMA>(r, true)};
    double out[2];
    for (int want_cos = 0; want_cos < 2; ++want_cos) { /* as in sincos_fast */
        int kq = (q + want_cos) & 3;
        bool use_cos = kq & 1, negative = (kq >> 1) ^ (!use_cos & (r.hi < 0.0));
        fast_result a = k[use_cos];
        a.hi = flip_sign(a.hi, negative);
        a.lo = flip_sign(a.lo, negative);
        if (!round_test(a, &out[want_cos]))
            out[want_cos] = sincos_accurate(ax, want_cos);
    }
    return {flip_sign(out[0], x < 0.0), out[1]};
}

template <bool FMA>
ACM_INLINE double sin_impl(double x)
{
    return sincos<FMA>(x, false);
}

template <bool FMA>
ACM_INLINE double cos_impl(double x)
{
    return sincos<FMA>(x, true);
}


} // namespace

int acm::trig_paths(trig_fn fn, double x, double y, double *fast_hi, double *fast_lo, double *bound,
                    double *accurate)
{
    if (fn == TRIG_ATAN2)
        return atan2_paths(x, y, fast_hi, fast_lo, bound, accurate);
    double r;
    bool want_cos = fn == TRIG_COS;
    if (sincos_shortcut(x, want_cos, &r))
        return 0;
    double ax = fabs(x), sign = !want_cos && x < 0.0 ? -1.0 : 1.0;
    fast_result a = sincos_fast_any(ax, want_cos);
    *fast_hi = sign * a.hi;
    *fast_lo = sign * a.lo;
    *bound = a.err;
    *accurate = sign * sincos_accurate(ax, want_cos);
    return 1;
}

/* ---- The C entry points, resolved once (ACM_ENTRY) ---- */

ACM_ENTRY(double, __acm_sin, sin_impl, (double x), (x))
ACM_ENTRY(double, __acm_cos, cos_impl, (double x), (x))
ACM_ENTRY(acm_sincos_pair, __acm_sincos, sincos_both, (double x), (x))
