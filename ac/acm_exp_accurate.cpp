/* The exponential family's accurate stage: exp, log, pow, sinh and cosh in 256-bit binary
 * floating point, rounded to the nearest double by a rounding test, for the arguments whose
 * fast stage cannot decide the rounding (about one call in ten thousand).
 *
 * A number is a sign, an exponent and eight 32-bit limbs (portable code: no 128-bit integers,
 * which the i686 targets lack): v = +-0.m[0]m[1]...m[7] (base 2^32) * 2^e, m[0] >= 2^31.
 * Every operation truncates its exact result to 256 bits, a relative error below
 * u = 2^-255 (products 2^-255 + 2^-283); sums of opposite signs err by at most 2^-287 of the larger operand before that
 * truncation (one guard limb).
 *
 * Bounds (relative, derived beside each function): exp 2^-240, log 2^-185, pow 2^-174,
 * sinh, cosh 2^-238. The published searches for the worst cases of exp, log, sinh and cosh
 * (Lefevre and Muller) find no double argument whose result lies closer than about 2^-120
 * (relative) to a rounding boundary, so the rounding test below never fails for them; pow's
 * exact and halfway cases are settled before (pow_exact), and its remaining hard cases are
 * unknown, but pow's error, (|y| + 1) 2^-239 + |y log x| 2^-253, is below the distance of every
 * one published (the hardest, 2^-206, has |y| < 1/4). */
#include "ac/acm_exp_internal.h"

using namespace acm;

namespace {

constexpr int N = 8; /* limbs */

struct mw {
    int neg;
    int e;
    uint32_t m[N];
};

bool is_zero(const mw &a)
{
    return a.m[0] == 0;
}

constexpr int clz32(uint32_t v)
{
    return __builtin_clz(v);
}

/* Shifts the n + 1 limbs of t left until t[0] has its top bit, adjusting *e; false if zero. */
constexpr bool normalize(uint32_t *t, int n, int *e)
{
    int lead = 0;
    while (lead <= n && t[lead] == 0)
        ++lead;
    if (lead > n)
        return false;
    int bits = clz32(t[lead]);
    *e -= 32 * lead + bits;
    for (int i = 0; i <= n; ++i) {
        uint32_t hi = i + lead <= n ? t[i + lead] : 0;
        uint32_t lo = i + lead + 1 <= n ? t[i + lead + 1] : 0;
        t[i] = bits ? (hi << bits) | (lo >> (32 - bits)) : hi;
    }
    return true;
}

constexpr mw from_limbs(const uint32_t *t, int e, int neg)
{
    mw r{};
    r.neg = neg;
    r.e = e;
    for (int i = 0; i < N; ++i)
        r.m[i] = t[i];
    return r;
}

constexpr mw zero()
{
    return mw{};
}

/* Exact. */
mw from_double(double d)
{
    if (d == 0.0)
        return zero();
    uint64_t u = bits_of(d);
    int be = (int)((u >> 52) & 0x7ff);
    uint64_t f = u & 0x000fffffffffffffULL;
    int exp2 = be ? be - 1075 : -1074; /* d = M 2^exp2 */
    uint64_t M = be ? f | (1ULL << 52) : f;
    uint32_t t[N + 1] = {};
    t[0] = (uint32_t)(M >> 21); /* M 2^11 in the top 64 bits */
    t[1] = (uint32_t)(M << 11);
    int e = exp2 + 53;
    normalize(t, N, &e);
    return from_limbs(t, e, (int)(u >> 63));
}

/* |a| compared with |b|. */
int cmp_mag(const mw &a, const mw &b)
{
    if (is_zero(a) || is_zero(b))
        return is_zero(a) ? (is_zero(b) ? 0 : -1) : 1;
    if (a.e != b.e)
        return a.e < b.e ? -1 : 1;
    for (int i = 0; i < N; ++i)
        if (a.m[i] != b.m[i])
            return a.m[i] < b.m[i] ? -1 : 1;
    return 0;
}

mw neg(mw a)
{
    a.neg ^= 1;
    return a;
}

mw add(const mw &a, const mw &b)
{
    if (is_zero(a))
        return b;
    if (is_zero(b))
        return a;
    const mw &big = cmp_mag(a, b) >= 0 ? a : b;
    const mw &small = &big == &a ? b : a;
    int shift = big.e - small.e;
    uint32_t s[N + 1] = {}, g[N + 2] = {};
    int limbs = shift / 32, bits = shift % 32;
    for (int i = 0; i <= N; ++i) {
        int j = i - limbs; /* s[i] takes small.m[j] >> bits and small.m[j - 1] << (32 - bits) */
        uint32_t hi = j >= 0 && j < N ? small.m[j] : 0;
        uint32_t lo = j - 1 >= 0 && j - 1 < N ? small.m[j - 1] : 0;
        s[i] = bits ? (hi >> bits) | (lo << (32 - bits)) : hi;
    }
    int e = big.e;
    /* g[0] holds a carry limb, g[1..N+1] the sum with its guard limb */
    if (big.neg == small.neg) {
        uint64_t c = 0;
        for (int i = N; i >= 0; --i) {
            c += (uint64_t)(i < N ? big.m[i] : 0) + s[i];
            g[i + 1] = (uint32_t)c;
            c >>= 32;
        }
        g[0] = (uint32_t)c;
        e += 32;
    } else {
        int64_t c = 0;
        for (int i = N; i >= 0; --i) {
            c += (int64_t)(i < N ? big.m[i] : 0) - s[i];
            g[i + 1] = (uint32_t)c;
            c = c < 0 ? -1 : 0;
        }
        e += 32;
    }
    if (!normalize(g, N + 1, &e))
        return zero();
    return from_limbs(g, e, big.neg);
}

mw sub(const mw &a, const mw &b)
{
    return add(a, neg(b));
}

/* The product to 256 bits: the partial products below the two guard limbs are left out (less
 * than N 2^-32(N+1) of a product >= 1/4, 2^-283 relative), the rest truncated. */
mw mul(const mw &a, const mw &b)
{
    if (is_zero(a) || is_zero(b))
        return zero();
    uint32_t p[2 * N] = {};
    for (int i = N - 1; i >= 0; --i) {
        uint64_t c = 0;
        for (int j = N - i < N - 1 ? N - i : N - 1; j >= 0; --j) {
            c += (uint64_t)a.m[i] * b.m[j] + p[i + j + 1];
            p[i + j + 1] = (uint32_t)c;
            c >>= 32;
        }
        p[i] = (uint32_t)c;
    }
    int e = a.e + b.e;
    normalize(p, 2 * N - 1, &e);
    return from_limbs(p, e, a.neg ^ b.neg);
}

/* a / d for 0 < d < 2^32. */
mw div_u(const mw &a, uint32_t d)
{
    if (is_zero(a))
        return a;
    uint32_t q[N + 2];
    uint64_t rem = 0;
    for (int i = 0; i < N + 2; ++i) {
        uint64_t cur = (rem << 32) | (i < N ? a.m[i] : 0);
        q[i] = (uint32_t)(cur / d);
        rem = cur % d;
    }
    int e = a.e;
    normalize(q, N + 1, &e);
    return from_limbs(q, e, a.neg);
}

mw scale2(mw a, int k)
{
    if (!is_zero(a))
        a.e += k;
    return a;
}

/* The double nearest a (ties to even), subnormals and overflow included. */
double to_double(const mw &a)
{
    if (is_zero(a))
        return a.neg ? -0.0 : 0.0;
    double s = a.neg ? -1.0 : 1.0;
    /* a in [2^(e-1), 2^e): p significant bits at this exponent */
    int e = a.e;
    if (e > 1024)
        return s * inf;
    int p = e - 1 >= -1022 ? 53 : e + 1074;
    if (p < 0)
        return s * 0.0;
    uint64_t top = (uint64_t)a.m[0] << 32 | a.m[1];
    uint64_t q = p ? top >> (64 - p) : 0;
    int round = (int)((top >> (63 - p)) & 1);
    bool sticky = (top & ((1ULL << (63 - p)) - 1)) != 0;
    for (int i = 2; i < N; ++i)
        sticky = sticky || a.m[i] != 0;
    if (round && (sticky || (q & 1)))
        ++q;
    /* q 2^(e - p): exact unless it overflows; e - p >= -1074 */
    int sc = e - p;
    double r = (double)q;
    if (sc < -1000)
        return s * (r * pow2(sc + 200) * 0x1p-200);
    if (sc > 1000)
        return s * (r * pow2(sc - 200) * 0x1p200);
    return s * (r * pow2(sc));
}

/* The nearest double when a (1 + d), |d| <= 2^-bound_bits, rounds to it whatever d: true and
 * *out set; otherwise false and *out the double nearest a. Each caller passes a bound_bits a
 * few bits short of its proven error bound (said where it calls), so that the interval
 * certainly holds the exact value; a little wider costs nothing, as the known hard cases lie
 * much farther from a rounding boundary (above: 2^-120, pow's 2^-206) and the test decides
 * them. */
bool round_checked(const mw &a, int bound_bits, double *out)
{
    mw err = scale2(a, -bound_bits);
    double lo = to_double(sub(a, err)), hi = to_double(add(a, err));
    *out = to_double(a);
#ifdef ACM_TESTING
    if (lo != hi)
        ++accurate_undecided;
#endif
    return lo == hi;
}

mw mw_const(const uint32_t *limbs, int e)
{
    return from_limbs(limbs, e, 0);
}

/* A fixed-point constant of the circular family's tables (acm::fx: an integer word and eight
 * fraction words), exactly but for its bits below the 256 kept from its leading one. */
constexpr mw from_fx(const fx &c)
{
    uint32_t t[N + 1] = {};
    for (int i = 0; i <= N; ++i)
        t[i] = c.w[i];
    int e = 32; /* 0.w[0] w[1] ... (base 2^32) times 2^32 */
    if (!normalize(t, N, &e))
        return zero();
    return from_limbs(t, e, 0);
}

/* 1/j!, j = 0 .. 21, from INV_FACT_FX, converted when the library is compiled. */
struct mw_inv_fact {
    mw v[22];
};

constexpr mw_inv_fact make_inv_fact()
{
    mw_inv_fact t{};
    for (int j = 0; j < 22; ++j)
        t.v[j] = from_fx(INV_FACT_FX[j]);
    return t;
}

constexpr mw_inv_fact MW_INV_FACT = make_inv_fact();

/* e^X for |X| < 1100.
 *   X = k ln2 + R, k = round(X / ln2), |R| <= 0.35; ln2 to 256 bits (error 2^-256), so that
 *   R's absolute error is below 1100 * 2^-255 + 2^-254 < 2^-243;
 *   e^R = (e^(R/256))^256, e^(R/256) by its Taylor series to degree 21: the rest is below
 *   (0.35/256)^22 / 22! < 2^-272; the coefficients 1/j! (the fixed-point INV_FACT_FX, shared
 *   with the circular family) lie within 2^-256 of their values, which the powers of
 *   |R/256| < 2^-9.5 only shrink: 2^-255.9 in all; the 21
 *   Horner steps err by 3u each, 2^-249 in all; squaring eight times multiplies the relative error by 256 and adds u each
 *   time: 2^-241 + 2^-243. e^X = 2^k e^R: relative error below 2^-240. */
mw exp_mw(const mw &X)
{
    double xd = to_double(X);
    double kd = floor(xd * 0x1.71547652b82fep0 + 0.5);
    mw R = sub(X, mul(from_double(kd), mw_const(MW_LN2, 0)));
    mw S = scale2(R, -8);
    mw t = MW_INV_FACT.v[21];
    for (int j = 20; j >= 0; --j)
        t = add(MW_INV_FACT.v[j], mul(S, t));
    for (int i = 0; i < 8; ++i)
        t = mul(t, t);
    return scale2(t, (int)kd);
}

/* 1/a for a != 0 by Newton's iteration y' = y (2 - a y) from the double 1/a: the relative error
 * 2^-52 squares to 2^-104, 2^-208 and then the three operations' 3u: below 2^-252. */
mw recip(const mw &a)
{
    mw m = a;
    m.e = 0; /* |m| in [1/2, 1) */
    mw y = from_double(1.0 / to_double(m)), two = from_double(2.0);
    for (int i = 0; i < 3; ++i)
        y = mul(y, sub(two, mul(m, y)));
    return scale2(y, -a.e);
}

/* log x for finite x > 0, from y0 = the fast stage's value (relative error below 2^-60):
 *   P = x e^-y0 = 1 + T, |T| < 2^-59 |log x| (1 + 2^-50), to 2^-239 relative (exp_mw and one
 *   product);
 *   log x = y0 + log(1 + T) = y0 + T - T^2/2 + T^3/3 - T^4/4, the rest below
 *   T^5 < 2^-295 |log x|^5 < 2^-247 |log x| (|log x| < 745).
 *   T = P - 1 is computed exactly from P, so the error is P's, 2^-239 absolute, and the
 *   series' and the last sum's roundings, 2^-250 |T| + 2^-254 |log x|: relative to
 *   |log x| >= 2^-53.9 (x = 1 - 2^-53 is the double nearest 1 below it), 2^-185. */
mw log_mw(double x, dd y0)
{
    mw Y0 = add(from_double(y0.hi), from_double(y0.lo));
    mw P = mul(from_double(x), exp_mw(neg(Y0)));
    mw one = from_double(1.0);
    mw T = sub(P, one);
    /* T (1 - T (1/2 - T (1/3 - T/4))) */
    mw s = sub(div_u(one, 3), div_u(T, 4));
    s = sub(div_u(one, 2), mul(T, s));
    s = sub(one, mul(T, s));
    return add(Y0, mul(T, s));
}

} // namespace

namespace acm {

double exp_accurate(double x)
{
    double r;
    round_checked(exp_mw(from_double(x)), 236, &r); /* exp_mw: 2^-240, 4 bits to spare */
    return r;
}

double log_accurate(double x)
{
    fast_result f = log_fast(x);
    double r;
    round_checked(log_mw(x, dd{f.hi, f.lo}), 180, &r); /* log_mw: 2^-185, 5 bits to spare */
    return r;
}

/* x^y = e^(y log x): log x within 2^-239 + 2^-254 |log x| (absolute), so y log x within
 * |y| 2^-239 + |y log x| 2^-253, which is that much relative error in e^(y log x); then e^z to
 * 2^-240. With |y log x| < 1100 and |log x| >= 2^-53.9, |y| < 2^64.2: below 2^-174. */
double pow_accurate(double x, double y)
{
    fast_result f = log_fast(x);
    mw z = mul(from_double(y), log_mw(x, dd{f.hi, f.lo}));
    double r;
    round_checked(exp_mw(z), 170, &r); /* 2^-174 (above), 4 bits to spare */
    return r;
}

/* sinh x: below 1 in magnitude by its Taylor series x (1 + x^2/(2*3) (1 + x^2/(4*5) (...))) to
 * degree 59 (the rest below 1/61! < 2^-270), 3u a step over 29 steps: 2^-248; from 1 on as
 * (e^x - e^-x)/2, e^x to 2^-240 and e^-x its reciprocal to 2^-239, a difference that cancels
 * less than a factor 1.16: 2^-238. */
double sinh_accurate(double x)
{
    mw X = from_double(x), r;
    if (fabs(x) < 1.0) {
        mw x2 = mul(X, X), one = from_double(1.0), t = one;
        for (int j = 29; j >= 1; --j)
            t = add(one, div_u(mul(x2, t), (uint32_t)(2 * j * (2 * j + 1))));
        r = mul(X, t);
    } else {
        mw E = exp_mw(X);
        r = scale2(sub(E, recip(E)), -1);
    }
    double out;
    round_checked(r, 230, &out); /* 2^-248 and 2^-238: 8 bits to spare */
    return out;
}

/* x^y when it is a double or halfway between two. With x = X 2^ex, X odd, and y = Y 2^-k, Y
 * odd:
 *   X = 1: x^y = 2^(ex y), a double or the halfway 2^-1075 when ex y is an integer, and
 *   irrational otherwise;
 *   X >= 3: x^y is rational only when x is a 2^k-th power, X = W^(2^k) (so k <= 5, as
 *   3^64 > 2^53), and then x^y = (W 2^(ex/2^k))^Y, a dyadic number only for Y > 0, with the odd
 *   part W^Y: a double or a halfway point only when W^Y < 2^54 (Y <= 34). Then W^Y 2^(ex Y/2^k)
 *   is held exactly and rounded once. */
bool pow_exact(double x, double y, double *out)
{
    uint64_t u = bits_of(x);
    int be = (int)(u >> 52);
    uint64_t X = be ? (u & 0x000fffffffffffffULL) | (1ULL << 52) : u;
    int ex = be ? be - 1075 : -1074;
    int tz = __builtin_ctzll(X);
    X >>= tz;
    ex += tz;
    uint64_t uy = bits_of(y);
    int bey = (int)((uy >> 52) & 0x7ff);
    uint64_t Y = (uy & 0x000fffffffffffffULL) | (1ULL << 52);
    int ey = bey - 1075;
    int tzy = __builtin_ctzll(Y);
    Y >>= tzy;
    ey += tzy; /* |y| = Y 2^ey */
    int ysign = (int)(uy >> 63);
    if (X == 1) {
        /* ex y integer: |ex| <= 1074 < 2^11, so ex Y 2^ey is an integer when ey >= -10 at most */
        if (ey < -11 || ey > 11 || Y > (1ULL << 22))
            return false; /* ex y is not an integer, or |ex y| is beyond 1100 (2^-11 2^22 > 1100) */
        int64_t n = (int64_t)ex * (int64_t)Y;
        if (ey >= 0) {
            if (n > (1LL << 40) || n < -(1LL << 40))
                return false;
            n *= (int64_t)1 << ey;
        } else {
            if (n % ((int64_t)1 << -ey) != 0)
                return false;
            n /= (int64_t)1 << -ey;
        }
        if (ysign)
            n = -n;
        if (n > 1100 || n < -1100)
            return false;
        *out = to_double(scale2(from_double(1.0), (int)n));
        return true;
    }
    if (ysign || ey > 5)
        return false; /* a negative power of an odd X >= 3 is not dyadic; X^64 >= 2^101 */
    int k = ey < 0 ? -ey : 0;
    if (k > 5)
        return false;
    for (int i = 0; i < k; ++i) {
        if (ex % 2 != 0)
            return false;
        uint64_t q = (uint64_t)sqrt((double)X);
        if (q * q != X)
            return false;
        X = q;
        ex /= 2;
    }
    uint64_t n = Y << (ey > 0 ? ey : 0); /* the integer power */
    if (n > 34)
        return false;
    uint64_t P = 1;
    for (uint64_t i = 0; i < n; ++i) {
        if (P > ((1ULL << 54) - 1) / X)
            return false; /* P X >= 2^54 */
        P *= X;
    }
    mw v = add(from_double((double)(P & ~1ULL)), from_double((double)(P & 1)));
    *out = to_double(scale2(v, ex * (int)n));
    return true;
}

/* cosh x = (e^x + e^-x)/2, e^-x the reciprocal of e^x: no cancellation, 2^-239. */
double cosh_accurate(double x)
{
    mw E = exp_mw(from_double(x));
    double out;
    round_checked(scale2(add(E, recip(E)), -1), 230, &out); /* 2^-239, 9 bits to spare */
    return out;
}

} // namespace acm
