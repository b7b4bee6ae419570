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

#include "ac/ac_libm_tables.inc"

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

/* a + b when |a| >= |b| (a polynomial's constant term and the rest): no cancellation, so
 * one fast two-sum of the high parts does. */
dd dd_add_dominant(dd a, dd b)
{
    dd s = fast_two_sum(a.hi, b.hi);
    s.lo += a.lo + b.lo;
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

/* ---- exp ---- */

/* exp(a) = m * 2^k with m in about [0.99, 2.01], for |a.hi| <= 746.
 *   a = (64e + j) ln2/64 + r, 0 <= j < 64, |r| <= ln2/128 (+ rounding), the product taken to
 *   142 bits; exp(a) = 2^e 2^(j/64) e^r, 2^(j/64) from the table;
 *   e^r - 1 = r + r^2 (1/2 + r (1/6 + r (1/24 + r (1/120 + r q)))), the terms from r^6/6! on
 *   (below 2^-54 of the sum) in double: q = 1/6! + r/7! + ... + r^5/11!, the next below 2^-118. */
void exp_kernel(dd a, dd *m, int *k)
{
    double kd = floor(a.hi * INV_LN2_64 + 0.5);
    /* a.hi and kd * LN2_1/64 are within a factor of 2 of each other unless kd is 0: exact */
    dd r = two_sum(a.hi - kd * (LN2_1 / 64), a.lo);
    r = dd_sub(r, two_prod(kd, LN2_2 / 64));
    r = dd_add_d(r, -(kd * (LN2_3 / 64)));
    int ki = (int)kd, j = ki & 63;
    double rh = r.hi;
    double q = EXP_TAIL[5];
    for (int i = 4; i >= 0; --i)
        q = q * rh + EXP_TAIL[i];
    dd s = dd_add_dominant(INV_FACT_5, dd_mul_d(r, q));
    s = dd_add_dominant(INV_FACT_4, dd_mul(r, s));
    s = dd_add_dominant(INV_FACT_3, dd_mul(r, s));
    s = dd_add_d(dd_mul(r, s), 0.5);
    dd expm1 = dd_add(r, dd_mul(dd_mul(r, r), s));
    *m = dd_add(EXP2_64[j], dd_mul(EXP2_64[j], expm1));
    *k = (ki - j) / 64;
}

/* The double nearest m * 2^k, m in about [0.99, 2.01], -1080 <= k <= 1025. */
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
 *   x = 2^k m, sqrt(1/2) < m <= sqrt(2), and c = j/128 the nearest such fraction to m;
 *   log m = log c + 2 atanh f, f = (m - c)/(m + c), |f| <= 1/362;
 *   2 atanh f = 2 f (1 + f^2 (1/3 + f^2 (1/5 + f^2 t))), t = 1/7 + f^2/9 + f^4/11 + f^6/13 in
 *   double (the next term is below 2^-118);
 *   log x = k ln2 + log c + 2 atanh f, log c from the table (exactly 0 for c = 1, so that
 *   log x keeps its relative accuracy near x = 1). */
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
    double jd = floor(m * 128.0 + 0.5);
    double c = jd * (1.0 / 128.0);
    dd f = dd_div(dd{m - c, 0.0}, two_sum(m, c)); /* m - c is exact (Sterbenz) */
    dd f2 = dd_mul(f, f);
    double t = LOG_TAIL[3];
    for (int i = 2; i >= 0; --i)
        t = t * f2.hi + LOG_TAIL[i];
    dd s = dd_add_dominant(INV_5, dd_mul_d(f2, t));
    s = dd_add_dominant(INV_3, dd_mul(f2, s));
    s = dd_add_d(dd_mul(f2, s), 1.0);
    dd logm = dd_add(LOG_J128[(int)jd - 91], dd_mul_d(dd_mul(f, s), 2.0));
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

/* sin r and cos r for |r| <= pi/4 (+ rounding).
 *   |r| = t + b, t = j/64 the nearest such fraction, |b| <= 1/128;
 *   sin(t + b) = S + (S (cos b - 1) + C sin b), cos(t + b) = C + (C (cos b - 1) - S sin b),
 *   S = sin t and C = cos t from the tables;
 *   sin b = b - b^3 (1/3! - b^2 (1/5! - b^2 qs)), qs = 1/7! - b^2/9! + b^4/11! - b^6/13!;
 *   cos b - 1 = b^2 (-1/2 + b^2 (1/4! - b^2 qc)), qc = 1/6! - b^2/8! + b^4/10! - b^6/12!;
 *   qs and qc in double: their terms are below 2^-53 of the result, the next below 2^-120. */
void sincos_kernel(dd r, double *sin_r, double *cos_r)
{
    bool negative = r.hi < 0.0;
    if (negative)
        r = dd_neg(r);
    double jd = floor(r.hi * 64.0 + 0.5);
    int j = (int)jd;
    dd b = dd_add_d(r, -(jd * (1.0 / 64.0)));
    dd b2 = dd_mul(b, b);
    double qs = SIN_TAIL[3], qc = COS_TAIL[3];
    for (int i = 2; i >= 0; --i) {
        qs = qs * b2.hi + SIN_TAIL[i];
        qc = qc * b2.hi + COS_TAIL[i];
    }
    dd ss = dd_add_dominant(INV_FACT_5, dd_neg(dd_mul_d(b2, qs)));
    ss = dd_add_dominant(INV_FACT_3, dd_neg(dd_mul(b2, ss)));
    dd sinb = dd_sub(b, dd_mul(dd_mul(b, b2), ss));
    dd cc = dd_add_dominant(INV_FACT_4, dd_neg(dd_mul_d(b2, qc)));
    dd cosbm1 = dd_mul(b2, dd_add_d(dd_mul(b2, cc), -0.5));
    const dd S = SIN_J64[j], C = COS_J64[j];
    double s = dd_add(S, dd_add(dd_mul(S, cosbm1), dd_mul(C, sinb))).hi;
    *sin_r = negative ? -s : s;
    *cos_r = dd_add(C, dd_sub(dd_mul(C, cosbm1), dd_mul(S, sinb))).hi;
}

/* |x| = j pi/2 + r, finite x: the quadrant j mod 4.
 * Below 2^20, r = |x| - n pi/2 with pi/2 in four parts (Cody-Waite): |x| - n PIO2_1 and the
 * products n PIO2_1..3 are exact, so r carries 106 bits but for the last product's rounding,
 * below 2^-136; above, Payne-Hanek. */
int reduce(double ax, dd *r)
{
    if (ax < PIO4.hi) {
        *r = {ax, 0.0};
        return 0;
    }
    if (ax < 0x1p20) {
        double n = floor(ax * INV_PIO2 + 0.5);
        dd t = two_sum(ax - n * PIO2_1, -(n * PIO2_2));
        t = dd_add_d(t, -(n * PIO2_3));
        *r = dd_add_d(t, -(n * PIO2_4));
        return (int)n & 3;
    }
    return rem_pio2(ax, r);
}

/* ---- atan ---- */

/* atan(num/den) for 0 < num <= den, num/den >= 2^-63, both near 1 in magnitude so that the
 * double-double steps are exact.
 *   c = j/64 the nearest such fraction to num/den;
 *   atan(num/den) = atan c + atan u, u = (num - c den)/(den + c num), |u| <= 1/128;
 *   atan u = u - u^3 (1/3 - u^2 (1/5 - u^2 (1/7 - u^2 q))), q = 1/9 - u^2/11 + u^4/13 - u^6/15
 *   in double (the next term is below 2^-121). */
dd atan_kernel(double num, double den)
{
    double jd = floor(num / den * 64.0 + 0.5);
    double c = jd * (1.0 / 64.0);
    dd n = dd_sub(dd{num, 0.0}, two_prod(c, den));
    dd d = dd_add_d(two_prod(c, num), den);
    dd u = dd_div(n, d);
    dd u2 = dd_mul(u, u);
    double q = ATAN_TAIL[3];
    for (int i = 2; i >= 0; --i)
        q = q * u2.hi + ATAN_TAIL[i];
    dd s = dd_add_dominant(INV_7, dd_neg(dd_mul_d(u2, q)));
    s = dd_add_dominant(INV_5, dd_neg(dd_mul(u2, s)));
    s = dd_add_dominant(INV_3, dd_neg(dd_mul(u2, s)));
    dd atan_u = dd_sub(u, dd_mul(dd_mul(u, u2), s));
    return dd_add(ATAN_J64[(int)jd], atan_u);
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

/* e^ax and e^-ax for 0 <= ax <= 38, in double-double. */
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
    /* (-1)^y for an integer y: exact, and y log 1 = 0 must not reach two_prod, whose split of
     * a y above 2^996 overflows (inf * 0 = NaN). */
    if (ax == 1.0)
        return sign;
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

/* sin x = (-1)^(j/2) (sin r or cos r) for |x| = j pi/2 + r, odd in x. */
double acm_sin(double x)
{
    double ax = fabs(x);
    if (!(ax <= 0x1.fffffffffffffp1023))
        return x - x; /* NaN for infinities and NaN */
    dd r;
    int q = reduce(ax, &r);
    double sr, cr;
    sincos_kernel(r, &sr, &cr);
    double s = q == 0 ? sr : q == 1 ? cr : q == 2 ? -sr : -cr;
    return bits_of(x) >> 63 ? -s : s;
}

double acm_cos(double x)
{
    double ax = fabs(x);
    if (!(ax <= 0x1.fffffffffffffp1023))
        return x - x;
    dd r;
    int q = reduce(ax, &r);
    double sr, cr;
    sincos_kernel(r, &sr, &cr);
    return q == 0 ? cr : q == 1 ? -sr : q == 2 ? -cr : sr;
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
        } else { /* bring the larger into [1, 2) so that the double-double steps are exact;
                  * atan(y/x) = pi/2 - atan(x/y) for y > x */
            int e = ey > ex ? ey : ex;
            double sy = scale(ay, -e), sx = scale(ax, -e);
            t = sy > sx ? dd_sub(PIO2, atan_kernel(sx, sy)) : atan_kernel(sy, sx);
        }
        if (xneg)
            t = dd_sub(PI, t);
        a = t.hi;
    }
    return yneg ? -a : a;
}

/* sinh x: below 1/4 by its series x (1 + x^2 (1/3! + x^2 (1/5! + ... + x^2 (1/11! + x^2 t)))),
 * t = 1/13! + ... + x^8/21! in double (the next term is below 2^-121); up to 38 as
 * (e^x - e^-x)/2, which cancels less than 2 bits there; above as e^(x - ln 2). */
double acm_sinh(double x)
{
    if (x != x)
        return x + x;
    double ax = fabs(x), s;
    if (ax > 711.0)
        s = inf;
    else if (ax > 38.0)
        s = half_exp(ax);
    else if (ax >= 0.25) {
        dd e, inv;
        exp_pair(ax, &e, &inv);
        s = dd_mul_d(dd_sub(e, inv), 0.5).hi;
    } else {
        dd x2 = two_prod(ax, ax);
        double t = SINH_TAIL[4];
        for (int i = 3; i >= 0; --i)
            t = t * x2.hi + SINH_TAIL[i];
        dd p = dd_add_dominant(INV_FACT_11, dd_mul_d(x2, t));
        p = dd_add_dominant(INV_FACT_9, dd_mul(x2, p));
        p = dd_add_dominant(INV_FACT_7, dd_mul(x2, p));
        p = dd_add_dominant(INV_FACT_5, dd_mul(x2, p));
        p = dd_add_dominant(INV_FACT_3, dd_mul(x2, p));
        p = dd_add_d(dd_mul(x2, p), 1.0);
        s = dd_mul_d(p, ax).hi;
    }
    return bits_of(x) >> 63 ? -s : s;
}

/* cosh x: (e^|x| + e^-|x|)/2 up to 38, e^(|x| - ln 2) above. */
double acm_cosh(double x)
{
    if (x != x)
        return x + x;
    double ax = fabs(x);
    if (ax > 711.0)
        return inf;
    if (ax > 38.0)
        return half_exp(ax);
    dd e, inv;
    exp_pair(ax, &e, &inv);
    return dd_mul_d(dd_add(e, inv), 0.5).hi;
}

} // extern "C"
