// The math library's toolkit (ac_libm_internal.h): the FMA dispatch, whose two variants must give
// the same bits, and the rounding test.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ac/ac_internal.h"
#include "ac/acm_exp_internal.h"
#include "tests/support/double_bits.h"

namespace {

// Every function of the library on the same arguments with the FMA variants and with the plain
// ones (what an x86-64 processor without FMA runs): the same bits. The arguments: each usual
// range, every binade, the table edges of the fast stages and arguments near halfway points.
TEST(LibmDispatch, PlainVariantsGiveTheSameBitsAsFma)
{
    if (!acm::use_fma())
        GTEST_SKIP() << "the FMA variants do not run here (no FMA, a 32-bit build, or ACM_FMA=off)";
    std::mt19937_64 rng(0x5eed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> xs;
    for (int i = 0; i < 100000; ++i) {
        switch (i % 5) {
        case 0: xs.push_back(std::ldexp(1.0 + unit(rng), (int)(rng() % 2100) - 1074)); break; // any binade
        case 1: xs.push_back(1.0 + (unit(rng) - 0.5) / 32.0); break;                           // near 1
        case 2: xs.push_back((unit(rng) - 0.5) * 100.0); break;                                // usual ranges
        case 3: xs.push_back(((double)(rng() % 256) + 0.5) / 128.0 * (1.0 + (unit(rng) - 0.5) * 0x1p-40)); break;
        default: xs.push_back((unit(rng) - 0.5) * 1500.0); break;
        }
        if (rng() & 1)
            xs.back() = -xs.back();
    }
    using Unary = double (*)(double);
    const struct {
        const char *name;
        Unary f;
    } unary[] = {{"exp", __acm_exp}, {"log", __acm_log}, {"sinh", __acm_sinh}, {"cosh", __acm_cosh},
                 {"sin", __acm_sin}, {"cos", __acm_cos}};
    int differ = 0;
    for (const auto &u : unary)
        for (double x : xs) {
            const double with_fma = u.f(x);
            acm::fma_disabled = true;
            const double plain = u.f(x);
            acm::fma_disabled = false;
            if (!fake::same_double(with_fma, plain) && ++differ <= 10)
                ADD_FAILURE() << u.name << "(" << fake::hex(x) << "): FMA " << fake::hex(with_fma) << ", plain "
                              << fake::hex(plain);
        }
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        const double x = std::fabs(xs[i]), y = xs[i + 1] / 64.0;
        const double w = xs[i + 1];
        acm::fma_disabled = true;
        const double pow_plain = __acm_pow(x, y), atan2_plain = __acm_atan2(w, xs[i]);
        acm::fma_disabled = false;
        if (!fake::same_double(__acm_pow(x, y), pow_plain) && ++differ <= 10)
            ADD_FAILURE() << "pow(" << fake::hex(x) << ", " << fake::hex(y) << ")";
        if (!fake::same_double(__acm_atan2(w, xs[i]), atan2_plain) && ++differ <= 10)
            ADD_FAILURE() << "atan2(" << fake::hex(w) << ", " << fake::hex(xs[i]) << ")";
    }
    EXPECT_EQ(differ, 0);
}

// The rounding test's scaling by 2^k for every k the fast stages can give and beyond: exact up
// to the largest double, infinite past it (for k >= 1025 a single factor 2^(k-1) is not a
// double).
TEST(LibmRoundTest, ScalesSafelyForEveryK)
{
    const struct {
        double hi;
        int k;
        double want;
    } rows[] = {
        {1.5, 1023, 0x1.8p1023},
        {0x1.fffffffffffffp-1, 1024, 0x1.fffffffffffffp1023},
        {0x1.fffffffffffffp0, 1023, 0x1.fffffffffffffp1023},
        {1.0, 1024, INFINITY},
        {1.5, 1025, INFINITY},
        {0x1p-40, 1060, 0x1p1020},
        {1.0, 2046, INFINITY},
        {1.0, 2047, INFINITY},
        {1.0, 5000, INFINITY},
        {-1.25, 1030, -INFINITY},
        {1.25, -1021, 0x1.4p-1021},
        {0x1.8p-1, 0, 0x1.8p-1},
    };
    for (const auto &r : rows) {
        double out = 0.0;
        ASSERT_TRUE(acm::round_test({r.hi, 0.0, 0x1p-70 * std::fabs(r.hi), r.k}, &out)) << r.k;
        EXPECT_SAME_DOUBLE(out, r.want) << fake::hex(r.hi) << " 2^" << r.k;
    }
    double out;
    EXPECT_FALSE(acm::round_test({1.0, 0.0, 0x1p-70, -1022}, &out)) << "a subnormal result is the accurate stage's";
    EXPECT_FALSE(acm::round_test({1.0, 0x1p-53, 0x1p-70, 0}, &out)) << "an interval across a midpoint";
}

} // namespace
