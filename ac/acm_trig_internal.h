/* Hidden helpers of the circular family (acm_sin.cpp, acm_atan.cpp): the fixed-point
 * arithmetic of the accurate paths.
 *
 * An fx is a non-negative number with 32 integer bits and 256 fraction bits (struct in
 * ac_libm_internal.h, so that the generated tables can hold fx constants). Its operations
 * truncate: each leaves an error below one unit of the last place, 2^-256 (the product:
 * 2^-252.8), on top of the errors of its operands. The words are 32 bits and the products 64, so the arithmetic is the
 * same on every target, i686 included. */
#ifndef ACM_TRIG_INTERNAL_H
#define ACM_TRIG_INTERNAL_H

#include "ac/ac_libm_internal.h"

namespace acm {

enum { FX_WORDS = 9 };

inline fx fx_from_u32(uint32_t v)
{
    fx r = {};
    r.w[0] = v;
    return r;
}

/* x >= 0 below 2^32 whose bits all weigh 2^-256 or more: exactly. */
inline fx fx_from_double(double x)
{
    fx r = {};
    uint64_t u = bits_of(x);
    if (x == 0.0)
        return r;
    int e = (int)(u >> 52) - 1075; /* x = m 2^e */
    uint64_t m = (u & 0x000fffffffffffffULL) | 0x0010000000000000ULL;
    int low = 256 + e; /* the bit of m's units, counted from the bottom of w[8] */
    for (int t = 0; t < FX_WORDS; ++t) { /* w[8 - t] holds bits 32t .. 32t + 31 */
        int sh = low - 32 * t;
        r.w[FX_WORDS - 1 - t] = sh >= 32 || sh <= -64 ? 0 : sh >= 0 ? (uint32_t)(m << sh) : (uint32_t)(m >> -sh);
    }
    return r;
}

inline fx fx_add(const fx &a, const fx &b)
{
    fx r;
    uint64_t c = 0;
    for (int i = FX_WORDS - 1; i >= 0; --i) {
        c += (uint64_t)a.w[i] + b.w[i];
        r.w[i] = (uint32_t)c;
        c >>= 32;
    }
    return r;
}

/* a - b for a >= b. */
inline fx fx_sub(const fx &a, const fx &b)
{
    fx r;
    int64_t c = 0;
    for (int i = FX_WORDS - 1; i >= 0; --i) {
        c += (int64_t)a.w[i] - b.w[i];
        r.w[i] = (uint32_t)c;
        c >>= 32; /* 0 or -1 */
    }
    return r;
}

inline bool fx_less(const fx &a, const fx &b)
{
    for (int i = 0; i < FX_WORDS; ++i)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i];
    return false;
}

/* a b; the product's integer part must fit 32 bits. Only the partial products a.w[i] b.w[j] with
 * i + j <= 9 are summed: those left out and the truncation err by less than 2^-252.8. */
inline fx fx_mul(const fx &a, const fx &b)
{
    /* column sums of the 32-bit halves (no carry chain), then one carry pass; col[k + 1] weighs
     * 2^(-32k) like a.w[i] b.w[j] for i + j = k */
    uint64_t col[FX_WORDS + 2] = {};
#pragma GCC unroll 9
    for (int i = 0; i < FX_WORDS; ++i)
#pragma GCC unroll 9
        for (int j = 0; j < FX_WORDS; ++j)
            if (i + j <= FX_WORDS) {
                uint64_t m = (uint64_t)a.w[i] * b.w[j];
                col[i + j + 1] += (uint32_t)m;
                col[i + j] += m >> 32;
            }
    fx r;
#pragma GCC unroll 11
    for (int k = FX_WORDS + 1; k >= 1; --k) {
        col[k - 1] += col[k] >> 32;
        if (k <= FX_WORDS)
            r.w[k - 1] = (uint32_t)col[k];
    }
    return r;
}

inline fx fx_mul_u32(const fx &a, uint32_t m)
{
    fx r;
    uint64_t c = 0;
    for (int i = FX_WORDS - 1; i >= 0; --i) {
        c += (uint64_t)a.w[i] * m;
        r.w[i] = (uint32_t)c;
        c >>= 32;
    }
    return r;
}

inline fx fx_div_u32(const fx &a, uint32_t d)
{
    fx r;
    uint64_t rem = 0;
    for (int i = 0; i < FX_WORDS; ++i) {
        uint64_t t = (rem << 32) | a.w[i];
        r.w[i] = (uint32_t)(t / d);
        rem = t % d;
    }
    return r;
}

/* a 2^-s, 0 <= s < 256. */
inline fx fx_shr(const fx &a, int s)
{
    fx r = {};
    int ws = s / 32, bs = s % 32;
    for (int i = FX_WORDS - 1; i >= ws; --i) {
        uint32_t v = a.w[i - ws] >> bs;
        if (bs != 0 && i - ws - 1 >= 0)
            v |= a.w[i - ws - 1] << (32 - bs);
        r.w[i] = v;
    }
    return r;
}

/* The double nearest a, negated when `negative`; 2^-1000 < a < 2^32. Rounding the truncated
 * value is rounding the exact one as long as no midpoint lies between them: the accurate paths
 * carry 180 and more correct bits for that. */
inline double fx_to_double(const fx &a, bool negative)
{
    int i = 0;
    while (i < FX_WORDS && a.w[i] == 0)
        ++i;
    if (i == FX_WORDS)
        return negative ? -0.0 : 0.0;
    /* the top 64 bits from the leading one on, and whether any bit below them is set */
    uint32_t w1 = a.w[i], w2 = i + 1 < FX_WORDS ? a.w[i + 1] : 0, w3 = i + 2 < FX_WORDS ? a.w[i + 2] : 0;
    int lz = __builtin_clz(w1);
    uint64_t top = ((uint64_t)w1 << 32 | w2) << lz;
    if (lz != 0)
        top |= w3 >> (32 - lz);
    bool sticky = lz != 0 ? (uint32_t)(w3 << lz) != 0 : w3 != 0;
    for (int k = i + 3; k < FX_WORDS; ++k)
        sticky |= a.w[k] != 0;
    uint64_t m = top >> 11, rest = top & 0x7ff;
    if (rest > 0x400 || (rest == 0x400 && (sticky || (m & 1))))
        ++m; /* m <= 2^53, exact in a double */
    int e = 31 - lz - 32 * i - 52; /* the value is about m 2^e */
    double r = (double)m * pow2(e / 2) * pow2(e - e / 2);
    return negative ? -r : r;
}

/* The circular family's paths one by one, for the tests: the fast path's hi + lo and its
 * error bound (the variant use_fma() chooses), and the accurate path's result, for sin x,
 * cos x or atan2(x, y). Returns 0 where a shortcut settles the result before either path
 * runs. */
enum trig_fn { TRIG_SIN, TRIG_COS, TRIG_ATAN2 };
AC_HIDDEN int trig_paths(trig_fn fn, double x, double y, double *fast_hi, double *fast_lo, double *bound,
                         double *accurate);
AC_HIDDEN int atan2_paths(double y, double x, double *fast_hi, double *fast_lo, double *bound, double *accurate);

} // namespace acm

#endif /* ACM_TRIG_INTERNAL_H */
