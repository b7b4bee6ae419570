// cbrt of the runtime's math library (acm_cbrt.cpp) against MPFR: correctly rounded on special
// values, exact cubes, the edges of its reduction (each binade of z, the subnormals) and random
// arguments of every binade; the fast stage within its bound and the exact decision right on
// every one of them, whether or not the rounding test needs it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "ac/ac_internal.h"
#include "ac/ac_libm_internal.h"
#include "tests/support/double_bits.h"

namespace {

double correctly_rounded(double x)
{
    mpfr_t a, r;
    mpfr_inits2(200, a, r, (mpfr_ptr)nullptr);
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_cbrt(r, a, MPFR_RNDN);
    const double d = mpfr_get_d(r, MPFR_RNDN); // cbrt of a double is normal: no double rounding
    mpfr_clears(a, r, (mpfr_ptr)nullptr);
    return d;
}

// |cbrt |x| - (hi + lo) 2^k| <= err 2^k.
bool fast_within_bound(double x, double *ratio)
{
    const acm::fast_result f = acm::cbrt_fast(x);
    mpfr_t a, d;
    mpfr_inits2(400, a, d, (mpfr_ptr)nullptr);
    mpfr_set_d(a, std::fabs(x), MPFR_RNDN);
    mpfr_cbrt(d, a, MPFR_RNDN);
    mpfr_mul_2si(d, d, -f.k, MPFR_RNDN);
    mpfr_sub_d(d, d, f.hi, MPFR_RNDN);
    mpfr_sub_d(d, d, f.lo, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    *ratio = mpfr_get_d(d, MPFR_RNDU) / f.err;
    mpfr_clears(a, d, (mpfr_ptr)nullptr);
    return *ratio <= 1.0;
}

struct Counts {
    long calls = 0, wrong = 0, beyond = 0, decide_wrong = 0;
    double worst = 0.0;
};

void check(double x, Counts &c)
{
    ++c.calls;
    const double want = correctly_rounded(x);
    if (!fake::same_double(__acm_cbrt(x), want) && ++c.wrong <= 5)
        ADD_FAILURE() << "cbrt(" << fake::hex(x) << ") = " << fake::hex(__acm_cbrt(x)) << ", correctly rounded "
                      << fake::hex(want);
    if (x == 0.0 || !std::isfinite(x))
        return;
    for (bool plain : {false, true}) { // the variant use_fma() chooses, then the plain one
        const bool saved = acm::fma_disabled;
        acm::fma_disabled = saved || plain;
        double ratio;
        if (!fast_within_bound(x, &ratio) && ++c.beyond <= 5)
            ADD_FAILURE() << (plain ? "plain " : "") << "fast stage beyond its bound: cbrt(" << fake::hex(x) << "), "
                          << ratio << " of it";
        c.worst = std::max(c.worst, ratio);
        const double decided = acm::cbrt_accurate(x);
        acm::fma_disabled = saved;
        if (!fake::same_double(decided, want) && ++c.decide_wrong <= 5)
            ADD_FAILURE() << "exact decision: cbrt(" << fake::hex(x) << ") = " << fake::hex(decided)
                          << ", correctly rounded " << fake::hex(want);
    }
}

void expect_clean(const char *what, const Counts &c)
{
    EXPECT_EQ(c.wrong, 0) << what;
    EXPECT_EQ(c.beyond, 0) << what;
    EXPECT_EQ(c.decide_wrong, 0) << what;
    std::printf("%-24s %8ld calls, worst fast-stage error %.3g of the bound\n", what, c.calls, c.worst);
}

TEST(AcmCbrt, SpecialValues)
{
    const struct {
        double x, want;
    } rows[] = {
        {0.0, 0.0},       {-0.0, -0.0},     {INFINITY, INFINITY}, {-INFINITY, -INFINITY}, {NAN, NAN},
        {1.0, 1.0},       {-8.0, -2.0},     {27.0, 3.0},          {0x1p-1074, 0x1p-358},  {-0x1p-1071, -0x1p-357},
        {0x1p1023, 0x1p341},          {0x1p1021, 0x1.428a2f98d728bp+340},
    };
    for (const auto &r : rows)
        EXPECT_SAME_DOUBLE(__acm_cbrt(r.x), r.want) << "cbrt(" << fake::hex(r.x) << ")";
}

// (k 2^e)^3 for odd k with k^3 < 2^53: the cube root is exact.
TEST(AcmCbrt, ExactCubes)
{
    Counts c;
    for (int64_t k = 1; k < 208063; k += 2 + (k > 2000 ? 126 : 0))
        for (int e : {0, -1, 1, -300, 290, -350})
            for (double s : {1.0, -1.0}) {
                const double root = std::ldexp((double)k, e) * s;
                const double x = root * root * root;
                if (x == 0.0 || !std::isfinite(x))
                    continue;
                EXPECT_SAME_DOUBLE(__acm_cbrt(x), root) << "cbrt(" << fake::hex(x) << ")";
                check(x, c);
            }
    expect_clean("exact cubes", c);
}

// The reduction's edges: z = 2^i m at m = 1 and m just below 2 for every i, in binades across
// the range and into the subnormals, 0, 1 and 2 ulps around each; and cubes of midpoints
// between doubles, whose cube roots lie near a midpoint.
TEST(AcmCbrt, ReductionEdgesAndNearMidpoints)
{
    Counts c;
    std::vector<double> edges;
    for (int E = -1074; E <= 1023; E += (E > -1030 && E < 1000 ? 37 : 1))
        edges.push_back(std::ldexp(1.0, E));
    for (double e : edges)
        for (double x : fake::around(e))
            if (x > 0.0 && std::isfinite(x)) {
                check(x, c);
                check(-x, c);
            }
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const double d = 1.0 + (double)(rng() >> 12) * 0x1p-52; // in [1, 2): d + 2^-53 is a midpoint
        mpfr_t m;
        mpfr_init2(m, 200);
        mpfr_set_d(m, d, MPFR_RNDN);
        mpfr_add_d(m, m, 0x1p-53, MPFR_RNDN);
        mpfr_pow_ui(m, m, 3, MPFR_RNDN);
        const double x = std::ldexp(mpfr_get_d(m, MPFR_RNDN), 3 * (int)(rng() % 600) - 900);
        mpfr_clear(m);
        for (double v : fake::around(x, 1))
            check(v, c);
    }
    expect_clean("edges and near midpoints", c);
}

TEST(AcmCbrt, RandomArguments)
{
    Counts c;
    std::mt19937_64 rng(0x5eed);
    std::uniform_real_distribution<double> unit(1.0, 8.0);
    for (int i = 0; i < 100000; ++i) {
        double x;
        if (i % 2) {
            const uint64_t u = rng();
            std::memcpy(&x, &u, sizeof x);
            if (!std::isfinite(x))
                continue;
        } else {
            x = unit(rng);
        }
        check(x, c);
        if (c.wrong + c.beyond + c.decide_wrong > 5)
            break;
    }
    expect_clean("random", c);
}

} // namespace
