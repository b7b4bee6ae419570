/* The runtime's math library: exp, log, pow, sin, cos, sinh, cosh and atan2 on doubles, giving
 * the same bits on every target.
 *
 * Platform libraries differ in the last bit (the 32-bit glibc libm uses x87 code, and its exp,
 * sinh or pow differ from the 64-bit library's for a few per cent of arguments). These use only
 * the IEEE-754 operations + - * / and sqrt in a fixed order, so every target that evaluates
 * doubles without excess precision or contraction gets the same result. Each rounds once, from
 * a double-double value: the result is the double nearest the exact value except within about
 * 2^-100 (relative) of a rounding boundary. Special values (zeros, infinities, NaN) follow
 * C99 Annex F.
 *
 * Every function reduces its argument exactly (or to about 2^-140), evaluates a Taylor or
 * arctanh series in double-double arithmetic and rounds once. A double-double value hi + lo
 * holds about 106 significant bits, with |lo| <= ulp(hi)/2, so the double nearest it is hi.
 * The error-free transformations below need round-to-nearest doubles without contraction into
 * fused multiply-adds, which the runtime's build flags (-ffp-contract=off, SSE2) guarantee.
 *
 * Constants: scripts/ac-math-constants.py prints them from a 1600-bit evaluation.
 */
#include "ac/ac_internal.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace {

struct dd {
    double hi;
    double lo;
};

const double inf = __builtin_inf();
const double qnan = __builtin_nan("");

/* ln 2 = LN2_1 + LN2_2 + LN2_3 to 148 bits; LN2_1 has 42 bits, so k * LN2_1 is exact for
 * |k| < 2^11. */
const double LN2_1 = 0x1.62e42fefa3800p-1;
const double LN2_2 = 0x1.ef35793c76730p-45;
const double LN2_3 = 0x1.f97b57a079a19p-103;
const dd LN2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
const double INV_LN2 = 0x1.71547652b82fep+0;
const dd PI = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
const dd PIO2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
const dd PIO4 = {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55};
const dd PI3O4 = {0x1.2d97c7f3321d2p+1, 0x1.a79394c9e8a0ap-54};
const double SQRT2 = 0x1.6a09e667f3bcdp+0;

/* 2/pi in binary, 32 bits a word, most significant first, after two zero words that stand for
 * the (empty) integer part: word i holds the bits of weight 2^(63 - 32i) down to 2^(32 - 32i). */
const uint32_t TWO_OVER_PI[40] = {
    0x00000000, 0x00000000, 0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041,
    0xfe5163ab, 0xdebbc561, 0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e,
    0xe88235f5, 0x2ebb4484, 0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b,
    0x1ff897ff, 0xde05980f, 0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d,
    0x7527bac7, 0xebe5f17b, 0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab,
};

uint64_t bits_of(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

double from_bits(uint64_t u)
{
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

/* 2^k for -1022 <= k <= 1023. */
double pow2(int k)
{
    return from_bits((uint64_t)(k + 1023) << 52);
}

/* ---- Error-free transformations and double-double arithmetic ---- */

/* s + e = a + b exactly. */
dd two_sum(double a, double b)
{
    double s = a + b;
    double bb = s - a;
    double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

/* The same when |a| >= |b| or a is zero. */
dd fast_two_sum(double a, double b)
{
    double s = a + b;
    double e = b - (s - a);
    return {s, e};
}

/* a = hi + lo, each of at most 26 bits (Veltkamp). |a| < 2^995. */
void split(double a, double *hi, double *lo)
{
    double c = 134217729.0 * a; /* 2^27 + 1 */
    *hi = c - (c - a);
    *lo = a - *hi;
}

/* p + e = a * b exactly, barring underflow (Dekker). */
dd two_prod(double a, double b)
{
    double p = a * b;
    double ah, al, bh, bl;
    split(a, &ah, &al);
    split(b, &bh, &bl);
    double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return {p, e};
}

dd dd_add(dd a, dd b)
{
    dd s = two_sum(a.hi, b.hi);
    dd t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = fast_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return fast_two_sum(s.hi, s.lo);
}

dd dd_neg(dd a)
{
    return {-a.hi, -a.lo};
}

dd dd_sub(dd a, dd b)
{
    return dd_add(a, dd_neg(b));
}

dd dd_add_d(dd a, double b)
{
    dd s = two_sum(a.hi, b);
    s.lo += a.lo;
    return fast_two_sum(s.hi, s.lo);
}

dd dd_mul(dd a, dd b)
{
    dd p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fast_two_sum(p.hi, p.lo);
}

dd dd_mul_d(dd a, double b)
{
    dd p = two_prod(a.hi, b);
    p.lo += a.lo * b;
    return fast_two_sum(p.hi, p.lo);
}

/* a / b by long division: three quotient digits. */
dd dd_div(dd a, dd b)
{
    double q1 = a.hi / b.hi;
    dd r = dd_sub(a, dd_mul_d(b, q1));
    double q2 = r.hi / b.hi;
    r = dd_sub(r, dd_mul_d(b, q2));
    double q3 = r.hi / b.hi;
    return dd_add_d(fast_two_sum(q1, q2), q3);
}

/* a / b for a small integer b. */
dd dd_div_d(dd a, double b)
{
    double q1 = a.hi / b;
    dd p = two_prod(q1, b);
    double r = ((a.hi - p.hi) - p.lo + a.lo) / b;
    return fast_two_sum(q1, r);
}

/* One Newton step from the correctly rounded root of the high part. */
dd dd_sqrt(dd a)
{
    double s = sqrt(a.hi);
    dd p = two_prod(s, s);
    double e = ((a.hi - p.hi) - p.lo + a.lo) / (2.0 * s);
    return fast_two_sum(s, e);
}

/* ---- exp ---- */

/* exp(a) = m * 2^k with m in about [0.7, 1.42], for |a.hi| <= 746.
 *   a = k ln2 + r, |r| <= ln2/2 (+ rounding), the product k * ln2 taken to 148 bits;
 *   exp(r) = 1 + r (1 + r/2 (1 + r/3 (...))), 24 terms: the next is below 2^-115. */
void exp_kernel(dd a, dd *m, int *k)
{
    double kd = floor(a.hi * INV_LN2 + 0.5);
    /* a.hi and kd * LN2_1 are within a factor of 2 of each other unless kd is 0: exact */
    dd r = two_sum(a.hi - kd * LN2_1, a.lo);
    r = dd_sub(r, two_prod(kd, LN2_2));
    r = dd_add_d(r, -(kd * LN2_3));
    dd p = {1.0, 0.0};
    for (int n = 24; n >= 1; --n)
        p = dd_add_d(dd_div_d(dd_mul(p, r), n), 1.0);
    *m = p;
    *k = (int)kd;
}

/* The double nearest m * 2^k, m in about [0.7, 1.42], -1080 <= k <= 1025. */
double round_scaled(dd m, int k)
{
    if (k > 1023)
        return m.hi * pow2(k - 1023) * 0x1p1023; /* m.hi * 2^(k - 1023) is exact; then overflow */
    if (k >= -1021)
        return m.hi * pow2(k); /* normal: exact scaling */
    /* Subnormal result: round m * 2^(k + 1074) to an integer count of 2^-1074, once. */
    double s = 0x1p-64 * pow2(k + 1074 + 64);
    double vh = m.hi * s, vl = m.lo * s;
    double n = floor(vh);
    double f = (vh - n) + vl;
    if (f > 0.5 || (f == 0.5 && floor(n * 0.5) != n * 0.5))
        n += 1.0;
    else if (f < -0.5 || (f == -0.5 && floor(n * 0.5) != n * 0.5))
        n -= 1.0;
    return n * 0x1p-1074;
}

/* ---- log ---- */

/* log(x) for finite x > 0.
 *   x = 2^k m, sqrt(1/2) < m <= sqrt(2);
 *   log m = 2 atanh f = 2 f (1 + f^2/3 + f^4/5 + ...), f = (m - 1)/(m + 1), |f| <= 0.1716,
 *   22 terms: the next is below 2^-116 relative;
 *   log x = k ln2 + log m. */
dd log_kernel(double x)
{
    int k = 0;
    if (x < 0x1p-1022) { /* subnormal */
        x *= 0x1p54;
        k = -54;
    }
    uint64_t u = bits_of(x);
    k += (int)(u >> 52) - 1023;
    double m = from_bits((u & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    if (m > SQRT2) {
        m *= 0.5;
        k += 1;
    }
    dd f = dd_div(dd{m - 1.0, 0.0}, two_sum(m, 1.0)); /* m - 1 is exact (Sterbenz) */
    dd f2 = dd_mul(f, f);
    dd s = dd_div_d(dd{1.0, 0.0}, 2 * 21 + 1);
    for (int j = 20; j >= 0; --j)
        s = dd_add(dd_div_d(dd{1.0, 0.0}, 2 * j + 1), dd_mul(f2, s));
    dd logm = dd_mul_d(dd_mul(f, s), 2.0);
    double kd = k;
    dd kln2 = two_sum(kd * LN2_1, 0.0);
    kln2 = dd_add(kln2, two_prod(kd, LN2_2));
    kln2 = dd_add_d(kln2, kd * LN2_3);
    return dd_add(kln2, logm);
}

/* ---- sin, cos ---- */

/* x = 4j + q + r/(pi/2) for |x| >= pi/4: returns q (0..3) and r, |r| <= pi/4 (Payne-Hanek).
 * x = M 2^E with an integer M < 2^53: x 2/pi mod 4 needs only the bits of 2/pi from weight
 * 2^(1-E) on, since higher ones give multiples of 4. Seven words of them, times M, in integer
 * arithmetic, give x 2/pi mod 4 to within 2^-138; the worst case of cancellation for doubles
 * leaves r with more than 75 correct bits. */
int rem_pio2(double x, dd *r)
{
    uint64_t u = bits_of(x);
    int E = (int)(u >> 52) - 1023 - 52; /* x >= pi/4: normal, -53 <= E <= 971 */
    uint64_t M = (u & 0x000fffffffffffffULL) | 0x0010000000000000ULL;
    int i0 = 62 + E; /* index from the most significant table bit of the first bit needed */
    int ws = i0 / 32, d = i0 % 32;
    const int K = 7;
    uint32_t a[K]; /* the window of 2/pi, least significant word first */
    for (int i = 0; i < K; ++i)
        a[i] = TWO_OVER_PI[ws + K - 1 - i];
    uint32_t b[2] = {(uint32_t)M, (uint32_t)(M >> 32)};
    uint32_t p[K + 2] = {0};
    for (int i = 0; i < K; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < 2; ++j) {
            uint64_t t = (uint64_t)a[i] * b[j] + p[i + j] + carry;
            p[i + j] = (uint32_t)t;
            carry = t >> 32;
        }
        p[i + 2] = (uint32_t)carry;
    }
    /* The low 32K - d bits of the product are x 2/pi mod 4, with 2 integer bits: shift them
     * to the top of the K words. */
    if (d != 0) {
        for (int i = K - 1; i > 0; --i)
            p[i] = (p[i] << d) | (p[i - 1] >> (32 - d));
        p[0] <<= d;
    }
    int q = (int)(p[K - 1] >> 30);
    p[K - 1] &= 0x3fffffff; /* the fraction, 32K - 2 bits */
    bool negative = (p[K - 1] & 0x20000000) != 0;
    if (negative) { /* fraction >= 1/2: take fraction - 1 */
        q = (q + 1) & 3;
        uint64_t borrow = 1;
        for (int i = 0; i < K; ++i) { /* two's complement of the fraction field */
            uint64_t t = (uint64_t)(uint32_t)~p[i] + borrow;
            p[i] = (uint32_t)t;
            borrow = t >> 32;
        }
        p[K - 1] &= 0x3fffffff;
    }
    dd f = {0.0, 0.0};
    for (int i = K - 1; i >= 0; --i)
        f = dd_add_d(f, (double)p[i] * pow2(32 * i - (32 * K - 2)));
    f = dd_mul(f, PIO2);
    *r = negative ? dd_neg(f) : f;
    return q;
}

/* sin r for |r| <= pi/4: r (1 - r^2/(2*3) (1 - r^2/(4*5) (...))), 14 terms (next < 2^-112). */
double sin_kernel(dd r)
{
    dd r2 = dd_mul(r, r);
    dd s = {1.0, 0.0};
    for (int n = 14; n >= 1; --n)
        s = dd_add_d(dd_neg(dd_div_d(dd_mul(s, r2), (2.0 * n) * (2.0 * n + 1.0))), 1.0);
    return dd_mul(r, s).hi;
}

/* cos r for |r| <= pi/4: 1 - r^2/(1*2) (1 - r^2/(3*4) (...)), 15 terms (next < 2^-115). */
double cos_kernel(dd r)
{
    dd r2 = dd_mul(r, r);
    dd c = {1.0, 0.0};
    for (int n = 15; n >= 1; --n)
        c = dd_add_d(dd_neg(dd_div_d(dd_mul(c, r2), (2.0 * n - 1.0) * (2.0 * n))), 1.0);
    return c.hi;
}

/* |x| = j pi/2 + r, finite x: the quadrant j mod 4. */
int reduce(double ax, dd *r)
{
    if (ax < PIO4.hi) {
        *r = {ax, 0.0};
        return 0;
    }
    return rem_pio2(ax, r);
}

/* ---- atan ---- */

/* atan t for 2^-61 <= t <= 2^61, in double-double.
 *   t > 1: atan t = pi/2 - atan(1/t);
 *   atan t = 2 atan(t / (1 + sqrt(1 + t^2))), three times: t <= tan(pi/32) < 0.0985;
 *   atan t = t (1 - t^2/3 + t^4/5 - ...), 18 terms: the next is below 2^-120. */
dd atan_kernel(dd t)
{
    bool invert = t.hi > 1.0;
    if (invert)
        t = dd_div(dd{1.0, 0.0}, t);
    for (int i = 0; i < 3; ++i)
        t = dd_div(t, dd_add_d(dd_sqrt(dd_add_d(dd_mul(t, t), 1.0)), 1.0));
    dd t2 = dd_mul(t, t);
    dd s = dd_div_d(dd{1.0, 0.0}, 2 * 17 + 1);
    for (int j = 16; j >= 0; --j) {
        dd c = dd_div_d(dd{1.0, 0.0}, 2 * j + 1);
        s = dd_sub(c, dd_mul(t2, s));
    }
    dd a = dd_mul_d(dd_mul(t, s), 8.0);
    return invert ? dd_sub(PIO2, a) : a;
}

/* x 2^n, exactly for results that are normal; -2000 < n < 2000. */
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

/* The unbiased exponent of a finite non-zero double, subnormals included. */
int exponent_of(double x)
{
    int e = (int)((bits_of(x) >> 52) & 0x7ff);
    if (e == 0)
        return exponent_of(x * 0x1p64) - 64;
    return e - 1023;
}

/* ---- sinh, cosh ---- */

/* e^ax and e^-ax for 1 <= ax <= 38, in double-double. */
void exp_pair(double ax, dd *e, dd *inv)
{
    dd m;
    int k;
    exp_kernel(dd{ax, 0.0}, &m, &k);
    double s = pow2(k);
    *e = {m.hi * s, m.lo * s};
    *inv = dd_div(dd{1.0, 0.0}, *e);
}

/* e^ax / 2 for ax > 38: e^(ax - ln 2); e^-ax is then below 2^-109 of it. */
double half_exp(double ax)
{
    dd m;
    int k;
    exp_kernel(dd_sub(dd{ax, 0.0}, LN2), &m, &k);
    return round_scaled(m, k);
}

} // namespace

extern "C" {

/* exp x: overflow above 709.79, zero below -746, correctly rounded subnormals between. */
double acm_exp(double x)
{
    if (x != x)
        return x + x;
    if (x > 709.79)
        return inf;
    if (x < -746.0)
        return 0.0;
    dd m;
    int k;
    exp_kernel(dd{x, 0.0}, &m, &k);
    return round_scaled(m, k);
}

double acm_log(double x)
{
    if (x != x)
        return x + x;
    if (x < 0.0)
        return qnan;
    if (x == 0.0)
        return -inf; /* the pole */
    if (x == inf)
        return x;
    return log_kernel(x).hi;
}

/* pow(x, y) = sign * exp(y log|x|), the product y log|x| to 106 bits. */
double acm_pow(double x, double y)
{
    if (y == 0.0 || x == 1.0)
        return 1.0;
    if (x != x || y != y)
        return x + y;
    double ax = fabs(x), ay = fabs(y);
    int yint = 0; /* 0: not an integer, 1: odd integer, 2: even integer */
    if (ay >= 0x1p53)
        yint = 2;
    else if (y == floor(y))
        yint = floor(y * 0.5) == y * 0.5 ? 2 : 1;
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
    double sign = 1.0;
    if (x < 0.0) {
        if (yint == 0)
            return qnan;
        if (yint == 1)
            sign = -1.0;
    }
    dd l = log_kernel(ax);
    double t = y * l.hi;
    if (t > 710.0)
        return sign * inf;
    if (t < -746.0)
        return sign * 0.0;
    dd yl = two_prod(y, l.hi);
    yl.lo += y * l.lo;
    yl = fast_two_sum(yl.hi, yl.lo);
    dd m;
    int k;
    exp_kernel(yl, &m, &k);
    return sign * round_scaled(m, k);
}

double acm_sin(double x)
{
    double ax = fabs(x);
    if (!(ax <= 0x1.fffffffffffffp1023))
        return x - x; /* NaN for infinities and NaN */
    dd r;
    int q = reduce(ax, &r);
    double s;
    switch (q) {
    case 0: s = sin_kernel(r); break;
    case 1: s = cos_kernel(r); break;
    case 2: s = -sin_kernel(r); break;
    default: s = -cos_kernel(r); break;
    }
    return bits_of(x) >> 63 ? -s : s;
}

double acm_cos(double x)
{
    double ax = fabs(x);
    if (!(ax <= 0x1.fffffffffffffp1023))
        return x - x;
    dd r;
    int q = reduce(ax, &r);
    switch (q) {
    case 0: return cos_kernel(r);
    case 1: return -sin_kernel(r);
    case 2: return -cos_kernel(r);
    default: return sin_kernel(r);
    }
}

double acm_atan2(double y, double x)
{
    if (x != x || y != y)
        return x + y;
    bool yneg = bits_of(y) >> 63, xneg = bits_of(x) >> 63;
    double ay = fabs(y), ax = fabs(x);
    double a;
    if (ay == 0.0) /* atan2(+-0, +-0 or x) */
        a = xneg ? PI.hi : 0.0;
    else if (ax == 0.0)
        a = PIO2.hi;
    else if (ax == inf)
        a = ay == inf ? (xneg ? PI3O4.hi : PIO4.hi) : (xneg ? PI.hi : 0.0);
    else if (ay == inf)
        a = PIO2.hi;
    else {
        int ey = exponent_of(ay), ex = exponent_of(ax);
        dd t;
        if (ey - ex > 62) { /* atan(y/x) = pi/2 - x/y to 2^-120 */
            t = dd_sub(PIO2, dd{ax / ay, 0.0});
        } else if (ex - ey > 62) { /* atan(y/x) = y/x to 2^-120 */
            if (!xneg)
                return yneg ? -(ay / ax) : ay / ax;
            t = {ay / ax, 0.0};
        } else { /* bring the larger into [1, 2) so that the double-double steps are exact */
            int e = ey > ex ? ey : ex;
            double sy = scale(ay, -e), sx = scale(ax, -e);
            t = atan_kernel(dd_div(dd{sy, 0.0}, dd{sx, 0.0}));
        }
        if (xneg)
            t = dd_sub(PI, t);
        a = t.hi;
    }
    return yneg ? -a : a;
}

/* sinh x: |x| < 1 by its series x (1 + x^2/(2*3) (1 + x^2/(4*5) (...))), 15 terms;
 * up to 38 as (e^x - e^-x)/2; above as e^(x - ln 2). */
double acm_sinh(double x)
{
    if (x != x)
        return x + x;
    double ax = fabs(x), s;
    if (ax > 711.0)
        s = inf;
    else if (ax > 38.0)
        s = half_exp(ax);
    else if (ax >= 1.0) {
        dd e, inv;
        exp_pair(ax, &e, &inv);
        s = dd_mul_d(dd_sub(e, inv), 0.5).hi;
    } else {
        dd x2 = two_prod(ax, ax);
        dd p = {1.0, 0.0};
        for (int n = 15; n >= 1; --n)
            p = dd_add_d(dd_div_d(dd_mul(p, x2), (2.0 * n) * (2.0 * n + 1.0)), 1.0);
        s = dd_mul_d(p, ax).hi;
    }
    return bits_of(x) >> 63 ? -s : s;
}

/* cosh x: (e^|x| + e^-|x|)/2 up to 38, e^(|x| - ln 2) above, and the series
 * 1 + x^2/(1*2) (1 + x^2/(3*4) (...)) below 1. */
double acm_cosh(double x)
{
    if (x != x)
        return x + x;
    double ax = fabs(x);
    if (ax > 711.0)
        return inf;
    if (ax > 38.0)
        return half_exp(ax);
    if (ax >= 1.0) {
        dd e, inv;
        exp_pair(ax, &e, &inv);
        return dd_mul_d(dd_add(e, inv), 0.5).hi;
    }
    dd x2 = two_prod(ax, ax);
    dd p = {1.0, 0.0};
    for (int n = 15; n >= 1; --n)
        p = dd_add_d(dd_div_d(dd_mul(p, x2), (2.0 * n - 1.0) * (2.0 * n)), 1.0);
    return p.hi;
}

} // extern "C"
