// sin, cos and atan2 of the runtime's math library (acm_sin.cpp, acm_atan.cpp) against MPFR:
// correctly rounded on the published hard cases, the exact cases and random arguments, and each
// path on its own: the fast path's hi + lo within its stated bound, the accurate path correctly
// rounded wherever it is called, and the accurate path taken on the cases nearest a midpoint.
//
// ACM_TRIG_SAMPLES=n sets the random arguments per domain (default 20000) for a long run.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "ac/acm_trig_internal.h"
#include "tests/ac/acm_sin_atan_cases.h"
#include "tests/support/double_bits.h"

namespace {

enum Fn { SIN = acm::TRIG_SIN, COS = acm::TRIG_COS, ATAN2 = acm::TRIG_ATAN2 };
const char *const fn_name[] = {"sin", "cos", "atan2"};

double call(Fn fn, double a, double b)
{
    return fn == SIN ? __acm_sin(a) : fn == COS ? __acm_cos(a) : __acm_atan2(a, b);
}

// f(a, b) at `prec` bits, rounded to nearest; with prec = 53, as a double with subnormals.
void exact(Fn fn, double a, double b, mpfr_ptr r)
{
    mpfr_t x, y;
    mpfr_inits2(64, x, y, (mpfr_ptr)nullptr);
    mpfr_set_d(x, a, MPFR_RNDN);
    mpfr_set_d(y, b, MPFR_RNDN);
    int t = fn == SIN ? mpfr_sin(r, x, MPFR_RNDN) : fn == COS ? mpfr_cos(r, x, MPFR_RNDN) : mpfr_atan2(r, x, y, MPFR_RNDN);
    if (mpfr_get_prec(r) == 53) {
        mpfr_exp_t emin = mpfr_get_emin();
        mpfr_set_emin(-1073);
        t = mpfr_check_range(r, t, MPFR_RNDN);
        mpfr_subnormalize(r, t, MPFR_RNDN);
        mpfr_set_emin(emin);
    }
    mpfr_clears(x, y, (mpfr_ptr)nullptr);
}

double correctly_rounded(Fn fn, double a, double b)
{
    mpfr_t r;
    mpfr_init2(r, 53);
    exact(fn, a, b, r);
    double d = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clear(r);
    return d;
}

struct Stats {
    long calls = 0, fast_declined = 0, near_midpoint = 0;
    double worst_error_over_bound = 0.0;
};

// Checks f(a, b) and both paths (the fast one in both variants and its bound, the accurate one
// against MPFR), or with check_accurate false only the result and the accurate path where it
// runs; counts.
void check(Fn fn, double a, double b, Stats &s, bool check_accurate = true)
{
    const double want = correctly_rounded(fn, a, b);
    ++s.calls;
    EXPECT_SAME_DOUBLE(call(fn, a, b), want) << fn_name[fn] << "(" << fake::hex(a) << ", " << fake::hex(b) << ")";
    // the fast path as it runs here (FMA where the processor has it), then the plain one
    for (int variant : {0, 1}) {
        double hi, lo, bound, accurate;
        const bool saved = acm::fma_disabled;
        acm::fma_disabled = saved || variant == 1;
        const int ran = acm::trig_paths((acm::trig_fn)fn, a, b, &hi, &lo, &bound, &accurate);
        acm::fma_disabled = saved;
        if (!ran)
            return;
        bool declined = hi + (lo + bound) != hi + (lo - bound);
        if (variant == 0) {
            s.fast_declined += declined;
            if (check_accurate || declined)
                EXPECT_SAME_DOUBLE(accurate, want) << "accurate path, " << fn_name[fn] << "(" << fake::hex(a) << ", "
                                                   << fake::hex(b) << ")";
            if (!check_accurate)
                return; // a long run: the bounds on every 64th call only
        }
        // |f - (hi + lo)| <= bound, and the distance of f to the nearest midpoint
        mpfr_t e, d;
        mpfr_inits2(400, e, d, (mpfr_ptr)nullptr);
        exact(fn, a, b, e);
        mpfr_set_d(d, hi, MPFR_RNDN);
        mpfr_add_d(d, d, lo, MPFR_RNDN);
        mpfr_sub(d, d, e, MPFR_RNDN);
        mpfr_abs(d, d, MPFR_RNDN);
        double ratio = mpfr_get_d(d, MPFR_RNDU) / bound;
        s.worst_error_over_bound = std::max(s.worst_error_over_bound, ratio);
        EXPECT_LE(ratio, 1.0) << (variant ? "plain " : "") << "fast path bound, " << fn_name[fn] << "("
                              << fake::hex(a) << ", " << fake::hex(b) << ")";
        mpfr_abs(e, e, MPFR_RNDN);
        long ex = mpfr_get_exp(e); // |f| = m 2^ex, 1/2 <= m < 1: ulp 2^(ex - 53) (normal results)
        mpfr_mul_2si(e, e, 53 - ex, MPFR_RNDN);
        mpfr_frac(d, e, MPFR_RNDN);
        mpfr_sub_d(d, d, 0.5, MPFR_RNDN);
        if (std::fabs(mpfr_get_d(d, MPFR_RNDN)) < 0x1p-27 && ex > -1021) {
            s.near_midpoint += variant == 0;
            EXPECT_TRUE(declined) << "within 2^-80 of a midpoint, yet the fast path returned: " << fn_name[fn] << "("
                                  << fake::hex(a) << ", " << fake::hex(b) << ")";
        }
        mpfr_clears(e, d, (mpfr_ptr)nullptr);
    }
}

void report(const char *what, const Stats &s)
{
    std::printf("%-28s %9ld calls, fast path declined %6ld (%.2g), %4ld within 2^-80 of a midpoint, "
                "worst error %.3f of the bound\n",
                what, s.calls, s.fast_declined, (double)s.fast_declined / (double)s.calls, s.near_midpoint,
                s.worst_error_over_bound);
}

// ---- Published hard cases ----

TEST(TrigHardCases, SinAndCos)
{
    Stats sin_stats, cos_stats, large_stats, red_stats;
    for (double x : trig_cases::sin_hard)
        for (double v : {x, -x})
            check(SIN, v, 0.0, sin_stats);
    for (double x : trig_cases::cos_hard)
        for (double v : {x, -x})
            check(COS, v, 0.0, cos_stats);
    for (double x : trig_cases::sin_large_hard)
        for (double v : {x, -x})
            check(SIN, v, 0.0, large_stats);
    for (double x : trig_cases::cos_large_hard)
        for (double v : {x, -x})
            check(COS, v, 0.0, large_stats);
    for (double x : trig_cases::reduction_hard)
        for (double v : {x, -x})
            for (Fn fn : {SIN, COS})
                check(fn, v, 0.0, red_stats);
    report("sin hard cases", sin_stats);
    report("cos hard cases", cos_stats);
    report("large-argument hard cases", large_stats);
    report("reduction hard cases", red_stats);
    EXPECT_GT(sin_stats.near_midpoint, 0);
    EXPECT_GT(cos_stats.near_midpoint, 0);
    EXPECT_EQ(large_stats.fast_declined, large_stats.calls); // all within 2^-77 of a midpoint
}

TEST(TrigHardCases, Atan2)
{
    Stats s;
    for (const trig_cases::Pair &p : trig_cases::atan2_hard)
        for (int k = 0; k < 8; ++k) {
            double y = k & 1 ? -p.y : p.y, x = k & 2 ? -p.x : p.x;
            if (k & 4)
                std::swap(x, y);
            check(ATAN2, y, x, s);
        }
    report("atan2 hard cases", s);
    EXPECT_GT(s.fast_declined, 0);
}

// ---- Exact cases ----

TEST(TrigExactCases, Atan2)
{
    const double pio4 = 0x1.921fb54442d18p-1, pi3o4 = 0x1.2d97c7f3321d2p+1, pi = 0x1.921fb54442d18p+1;
    const struct {
        double y, x, want;
    } rows[] = {
        // |y| = |x|
        {0x1p-1074, 0x1p-1074, pio4},
        {-0x1.fffffffffffffp+1023, 0x1.fffffffffffffp+1023, -pio4},
        {3.0, -3.0, pi3o4},
        {-0x1.234p-1050, -0x1.234p-1050, -pi3o4},
        // z = |y/x| < 2^-62, a midpoint between subnormals: atan z, just below, rounds down
        {0x3p-1074, 2.0, 0x1p-1074},   // the quotient rounds to even, 2^-1073
        {0x7p-1074, 2.0, 0x3p-1074},
        {0x1p-1074, 2.0, 0.0},
        {0x5p-1074, 2.0, 0x2p-1074},
        {-0x3p-1074, 2.0, -0x1p-1074},
        {0x9p-1074, 0x6p+0, 0x1p-1074}, // 1.5 2^-1074 again, from other operands
        {0x3p-1074, 0x1p+0, 0x3p-1074}, // exact quotient: atan z rounds to z
        {0x3p-1074, -2.0, pi},
        {0x1.8p-1000, 0x1p+74, 0x1p-1074}, // 1.5 2^-1074 from a normal y
        {0x1.4p-1000, 0x1p+74, 0x1p-1074}, // 1.25 2^-1074, no midpoint
        {0x1.cp-1000, 0x1p+74, 0x1p-1073}, // 1.75 2^-1074
    };
    for (const auto &r : rows) {
        EXPECT_SAME_DOUBLE(__acm_atan2(r.y, r.x), r.want) << "atan2(" << fake::hex(r.y) << ", " << fake::hex(r.x) << ")";
        EXPECT_SAME_DOUBLE(__acm_atan2(r.y, r.x), correctly_rounded(ATAN2, r.y, r.x));
    }
}

// The tiny-ratio branch on families of midpoints and their neighbours: y = k 2^-1074, x = 2^j m.
TEST(TrigExactCases, Atan2TinyRatioFamilies)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 4000; ++i) {
        double k = (double)(rng() >> (11 + rng() % 40));
        double m = (double)(1 + 2 * (rng() % 8));
        double x = std::ldexp(m, 1 + (int)(rng() % 8));
        double y = std::ldexp(k * m, -1074);
        if (!(y > 0.0) || !std::isfinite(y))
            continue;
        double xs = rng() & 1 ? -x : x;
        EXPECT_SAME_DOUBLE(__acm_atan2(y, xs), correctly_rounded(ATAN2, y, xs))
            << "atan2(" << fake::hex(y) << ", " << fake::hex(xs) << ")";
    }
}

// ---- Table edges ----
//
// Each fast path splits its argument at the edges of a table (sin and cos: j/128 cells of the
// reduced value, the Cody-Waite/Payne-Hanek and |r| = pi/4 boundaries, the branch at
// |t| = 2^-28 of the reduction; atan2: j/64 cells of the ratio), and a step called exact there
// is exact only if the split falls where the analysis says. The walk takes every edge and the
// arguments 0, 1 and 2 ulps around it, and for sin and cos also arguments whose reduced value
// lands on each edge, in every quadrant, from both reductions.

using fake::around;

// The edges of the sin/cos cells, (j + 1/2)/128 (where the nearest j/128 changes), up to pi/4.
std::vector<double> sincos_cell_edges()
{
    std::vector<double> e;
    for (int j = 0; (j + 0.5) / 128.0 < 0x1.921fb54442d18p-1; ++j)
        e.push_back((j + 0.5) / 128.0);
    return e;
}

// The double nearest n pi/2 + r (|r| <= pi/4).
double near_multiple(long n, double r)
{
    mpfr_t t;
    mpfr_init2(t, 300);
    mpfr_const_pi(t, MPFR_RNDN);
    mpfr_mul_si(t, t, n, MPFR_RNDN);
    mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    mpfr_add_d(t, t, r, MPFR_RNDN);
    double x = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clear(t);
    return x;
}

// A double x = M 2^E, 2^52 <= M < 2^53, with x = n pi/2 + r, n = q mod 4 and r within about
// 2^-48 of `target` (|target| <= pi/4): frac(M a) near b, a = frac(2^E/(2 pi)),
// b = (q + target 2/pi)/4, by the greedy expansion of M - 1.5 2^52 over the convergents of a
// (each step takes the residual to below half the next convergent's error). 0 if none fits.
double reduced_near(int E, int q, double target)
{
    const mpfr_prec_t prec = 1400;
    mpfr_t a, b, x, t, rho, delta;
    mpfr_inits2(prec, a, b, x, t, rho, delta, (mpfr_ptr)nullptr);
    mpfr_const_pi(t, MPFR_RNDN);
    mpfr_ui_div(a, 1, t, MPFR_RNDN);
    mpfr_div_2ui(a, a, 1, MPFR_RNDN);
    mpfr_mul_2si(a, a, E, MPFR_RNDN);
    mpfr_frac(a, a, MPFR_RNDN);
    mpfr_set_d(b, target, MPFR_RNDN);
    mpfr_mul_2ui(b, b, 1, MPFR_RNDN);
    mpfr_div(b, b, t, MPFR_RNDN);
    mpfr_add_si(b, b, q, MPFR_RNDN);
    mpfr_div_2ui(b, b, 2, MPFR_RNDN);
    // the residual rho = b - M a, taken into (-1/2, 1/2]
    const uint64_t M0 = 3ULL << 51;
    int64_t dM = 0;
    mpfr_mul_d(rho, a, (double)M0, MPFR_RNDN); // every integer here is below 2^53, a double
    mpfr_sub(rho, b, rho, MPFR_RNDN);
    mpfr_round(t, rho);
    mpfr_sub(rho, rho, t, MPFR_RNDN);
    // the convergents p/q of a, with delta = q a - p
    uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    mpfr_set(x, a, MPFR_RNDN); // x = the remainder of the continued fraction
    for (int k = 0; k < 200; ++k) {
        if (k > 0) {
            mpfr_ui_div(x, 1, x, MPFR_RNDN);
            mpfr_floor(t, x);
            const double cd = mpfr_get_d(t, MPFR_RNDN);
            if (cd > 0x1p52)
                break;
            const uint64_t c = (uint64_t)cd;
            mpfr_sub(x, x, t, MPFR_RNDN);
            if ((double)c * (double)q0 + (double)q1 > 0x1p49)
                break;
            uint64_t p2 = c * p0 + p1, q2 = c * q0 + q1;
            p1 = p0, q1 = q0, p0 = p2, q0 = q2;
        }
        mpfr_mul_d(delta, a, (double)q0, MPFR_RNDN);
        mpfr_sub_d(delta, delta, (double)p0, MPFR_RNDN);
        mpfr_div(t, rho, delta, MPFR_RNDN);
        mpfr_round(t, t);
        double steps = mpfr_get_d(t, MPFR_RNDN);
        if (std::fabs(steps * (double)q0 + (double)dM) >= 0x1p51)
            break;
        dM += (int64_t)steps * (int64_t)q0;
        mpfr_mul_d(t, delta, steps, MPFR_RNDN);
        mpfr_sub(rho, rho, t, MPFR_RNDN);
    }
    double r = 0.0;
    if (std::fabs(mpfr_get_d(rho, MPFR_RNDN)) < 0x1p-50) {
        r = std::ldexp((double)(M0 + dM), E);
        // the landing, recomputed from x itself: x/(2 pi) - b within 2^-50 of an integer
        mpfr_set_d(x, r, MPFR_RNDN);
        mpfr_const_pi(t, MPFR_RNDN);
        mpfr_div(x, x, t, MPFR_RNDN);
        mpfr_div_2ui(x, x, 1, MPFR_RNDN);
        mpfr_sub(x, x, b, MPFR_RNDN);
        mpfr_round(t, x);
        mpfr_sub(x, x, t, MPFR_RNDN);
        EXPECT_LT(std::fabs(mpfr_get_d(x, MPFR_RNDN)), 0x1p-49) << "E " << E << ", target " << fake::hex(target);
    }
    mpfr_clears(a, b, x, t, rho, delta, (mpfr_ptr)nullptr);
    return r;
}

TEST(TrigTableEdges, SinAndCosSmallArguments)
{
    Stats s;
    std::vector<double> edges = sincos_cell_edges();
    for (double e : {0x1p-26, 0x1p-27, 0x1.921fb54442d18p-1})
        edges.push_back(e);
    for (double e : edges)
        for (double x : around(e))
            for (double v : {x, -x})
                for (Fn fn : {SIN, COS})
                    check(fn, v, 0.0, s);
    report("sin, cos at the cell edges", s);
}

// Reduced values on each edge (and on +-pi/4, +-2^-28) from the Cody-Waite range (x = the
// double nearest n pi/2 + e, n in every quadrant, small and near 2^20) and from Payne-Hanek
// (x = M 2^E from 2^20 to the largest binade).
TEST(TrigTableEdges, SinAndCosReducedToTheEdges)
{
    std::vector<double> targets;
    for (double e : sincos_cell_edges()) {
        targets.push_back(e);
        targets.push_back(-e);
    }
    for (double e : {0x1.921fb54442d18p-1, 0x1p-28, 0x1.0000000000001p-28, 0x1.fffffffffffffp-29})
        for (double v : {e, -e})
            targets.push_back(v);
    Stats cw, ph;
    int found = 0, tried = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const double r = targets[i];
        for (long n : {1L, 2L, 3L, 4L, 5L, 6L, 7L, 1001L, 1002L, 1003L, 1004L, 666000L, 666001L, 666002L, 666003L})
            for (double x : around(near_multiple(n, r)))
                for (Fn fn : {SIN, COS})
                    check(fn, x, 0.0, cw);
        for (int E : {-32, -20, 0, 29, 100, 400, 700, 971}) {
            const int q = (int)(i + (size_t)E) & 3;
            ++tried;
            const double x = reduced_near(E, q, r);
            if (x == 0.0)
                continue;
            ++found;
            for (double v : around(x))
                for (Fn fn : {SIN, COS})
                    check(fn, v, 0.0, ph);
        }
        if (HasFailure())
            break;
    }
    report("reduced to the edges, below 2^20", cw);
    report("reduced to the edges, beyond", ph);
    std::printf("%d of %d large arguments found\n", found, tried);
    EXPECT_GT(found, tried * 3 / 4);
}

// atan2 where rho = num/den crosses (j + 1/2)/64, at 1 (the swap), and at exponent differences
// of 62 and 63 (the tiny-ratio shortcuts).
TEST(TrigTableEdges, Atan2)
{
    Stats s;
    for (double den : {1.0, 1.3, 0x1.fffffffffffffp0})
        for (int j = 0; j <= 64; ++j) {
            const double num = j < 64 ? den * ((j + 0.5) / 64.0) : den;
            for (double y : around(num))
                for (double x : {den, -den})
                    for (double sy : {1.0, -1.0}) {
                        check(ATAN2, sy * y, x, s);
                        check(ATAN2, x, sy * y, s);
                    }
        }
    for (double d : {0x1p-62, 0x1p-63, 0x1p62, 0x1p63})
        for (double y : around(d))
            for (double x : {1.0, -1.0, 0x1.fffffffffffffp0})
                check(ATAN2, y, x, s);
    report("atan2 at the cell edges", s);
}

// ---- Random arguments ----

struct Domain {
    const char *name;
    Fn fn;
    int kind; // 0: log-uniform |a| in [lo, hi]; 1: uniform in [-hi, hi]; 2: any finite bits;
              // 3: atan2 with exponents of y and x within +-hi; 4: atan2 any finite bits;
              // 5: atan2 with y/x near the table's cell edges
    double lo, hi;
};

void PrintTo(const Domain &d, std::ostream *os)
{
    *os << d.name;
}

long samples()
{
    const char *s = std::getenv("ACM_TRIG_SAMPLES");
    return s ? std::atol(s) : 20000;
}

class TrigRandom : public testing::TestWithParam<Domain> {};

TEST_P(TrigRandom, CorrectlyRoundedAndEachPathWithinItsBound)
{
    const Domain &d = GetParam();
    std::mt19937_64 rng(0x5eed + d.kind);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto any_finite = [&] {
        for (;;) {
            uint64_t u = rng();
            double v;
            std::memcpy(&v, &u, sizeof v);
            if (std::isfinite(v))
                return v;
        }
    };
    Stats s;
    const long n = samples();
    const bool long_run = n > 1000000; // then the paths in full on every 64th call
    for (long i = 0; i < n; ++i) {
        double a = 0.0, b = 0.0;
        switch (d.kind) {
        case 0: a = std::exp(std::log(d.lo) + unit(rng) * (std::log(d.hi) - std::log(d.lo))); break;
        case 1: a = d.hi * unit(rng); break;
        case 2: a = any_finite(); break;
        case 3:
            a = std::ldexp(1.0 + unit(rng), (int)(unit(rng) * 2 * d.hi - d.hi));
            b = std::ldexp(1.0 + unit(rng), (int)(unit(rng) * 2 * d.hi - d.hi));
            if (a == 0.0 || b == 0.0 || !std::isfinite(a) || !std::isfinite(b))
                continue;
            break;
        case 4: a = any_finite(), b = any_finite(); break;
        default: { // y/x = (2j + 1)/128 (1 + e), |e| < 2^-20, where |u| is largest
            b = 1.0 + unit(rng);
            double c = (double)(2 * (rng() % 64) + 1) / 128.0;
            a = b * c * (1.0 + (unit(rng) - 0.5) * 0x1p-20);
            break;
        }
        }
        if (rng() & 1)
            a = -a;
        if (d.fn == ATAN2 && (rng() & 1))
            b = -b;
        check(d.fn, a, b, s, !long_run || (i & 63) == 0);
        if (HasFailure())
            break;
    }
    report(d.name, s);
}

INSTANTIATE_TEST_SUITE_P(
    Domains, TrigRandom,
    testing::Values(Domain{"sin_below_10", SIN, 1, 0.0, 10.0},
                    Domain{"cos_below_10", COS, 1, 0.0, 10.0},
                    Domain{"sin_first_cells", SIN, 0, 0x1p-9, 0x1p-6}, // the bound's worst cells
                    Domain{"cos_first_cells", COS, 0, 0x1p-9, 0x1p-6},
                    Domain{"sin_2m30_to_2p20", SIN, 0, 0x1p-30, 0x1p20},
                    Domain{"cos_2m30_to_2p20", COS, 0, 0x1p-30, 0x1p20},
                    Domain{"sin_beyond_1e10", SIN, 0, 1e10, 0x1.fffffffffffffp1023},
                    Domain{"cos_beyond_1e10", COS, 0, 1e10, 0x1.fffffffffffffp1023},
                    Domain{"sin_any_double", SIN, 2, 0.0, 0.0},
                    Domain{"cos_any_double", COS, 2, 0.0, 0.0},
                    Domain{"atan2_exponents_70", ATAN2, 3, 0.0, 70.0},
                    Domain{"atan2_exponents_1100", ATAN2, 3, 0.0, 1100.0},
                    Domain{"atan2_any_doubles", ATAN2, 4, 0.0, 0.0},
                    Domain{"atan2_cell_edges", ATAN2, 5, 0.0, 0.0}),
    [](const testing::TestParamInfo<Domain> &info) { return std::string(info.param.name); });

// sin and cos together give each one's bits: the hard cases of both, the shortcuts' edges,
// multiples of pi/2 and random arguments of every exponent.
TEST(TrigSincos, SameBitsAsSinAndCos)
{
    std::vector<double> xs = {0.0, -0.0, 0x1p-1074, 0x1p-27, 0x1.fffffffffffffp-28, 0x1p-26, 0x1.fffffffffffffp-27,
                              0x1.921fb54442d18p-1, 0x1.921fb54442d18p0, 0x1.921fb54442d18p1, 1e22,
                              0x1.fffffffffffffp1023, INFINITY, NAN};
    xs.insert(xs.end(), std::begin(trig_cases::sin_hard), std::end(trig_cases::sin_hard));
    xs.insert(xs.end(), std::begin(trig_cases::cos_hard), std::end(trig_cases::cos_hard));
    xs.insert(xs.end(), std::begin(trig_cases::sin_large_hard), std::end(trig_cases::sin_large_hard));
    xs.insert(xs.end(), std::begin(trig_cases::cos_large_hard), std::end(trig_cases::cos_large_hard));
    xs.insert(xs.end(), std::begin(trig_cases::reduction_hard), std::end(trig_cases::reduction_hard));
    std::mt19937_64 g(0x51c05);
    for (int i = 0; i < 20000; ++i)
        xs.push_back(std::bit_cast<double>(g() & 0x7fefffffffffffffULL));
    for (int i = 0; i < 20000; ++i)
        xs.push_back(std::uniform_real_distribution<double>(0.0, 10.0)(g));
    int differ = 0;
    for (double v : xs)
        for (double x : {v, -v}) {
            const acm_sincos_pair sc = __acm_sincos(x);
            const double s = sc.sin, c = sc.cos;
            if ((!fake::same_double(s, __acm_sin(x)) || !fake::same_double(c, __acm_cos(x))) && ++differ <= 10)
                ADD_FAILURE() << "sincos(" << fake::hex(x) << ") = (" << fake::hex(s) << ", " << fake::hex(c)
                              << "), sin " << fake::hex(__acm_sin(x)) << ", cos " << fake::hex(__acm_cos(x));
        }
    EXPECT_EQ(differ, 0);
}

} // namespace
