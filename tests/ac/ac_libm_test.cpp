// The runtime's math library (acm_*.cpp): correctly rounded against MPFR on wide domains, and
// the special values of C99 Annex F.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "ac/ac_internal.h"
#include "tests/support/double_bits.h"

namespace {

const double inf = INFINITY;
const double nan_ = NAN;

// The error of `got` in units in the last place of the exact value held in `exact`.
double ulp_error(double got, mpfr_srcptr exact)
{
    if (mpfr_nan_p(exact))
        return std::isnan(got) ? 0.0 : INFINITY;
    double nearest = mpfr_get_d(exact, MPFR_RNDN);
    if (std::isinf(nearest) || std::isinf(got) || std::isnan(got))
        return nearest == got ? 0.0 : INFINITY;
    mpfr_t d;
    mpfr_init2(d, 320);
    mpfr_sub_d(d, exact, got, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    long e = 0;
    if (!mpfr_zero_p(exact))
        (void)mpfr_get_d_2exp(&e, exact, MPFR_RNDN); // exact = m 2^e, 1/2 <= |m| < 1
    else
        e = -1073;
    long ulp_exponent = std::max(e - 53, -1074L);
    mpfr_mul_2si(d, d, -ulp_exponent, MPFR_RNDN);
    double r = mpfr_get_d(d, MPFR_RNDN);
    mpfr_clear(d);
    return r;
}

struct Sampler {
    std::mt19937_64 rng{0x5eed};
    // Log-uniform magnitude in [lo, hi], random sign when `signed_`.
    double magnitude(double lo, double hi, bool signed_ = true)
    {
        std::uniform_real_distribution<double> u(std::log(lo), std::log(hi));
        double m = std::exp(u(rng));
        return signed_ && (rng() & 1) ? -m : m;
    }
};

using Unary = double (*)(double);
using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

struct UnaryDomain {
    const char *name;
    Unary fn;
    MpfrUnary ref;
    double lo, hi;
    bool signed_;
};

void PrintTo(const UnaryDomain &d, std::ostream *os)
{
    *os << d.name;
}

// Correct rounding misses only within about 2^-100 of a midpoint between two doubles.
constexpr double kBound = 0.5 + 1e-9;
constexpr int kSamples = 20000;

class LibmAccuracy : public testing::TestWithParam<UnaryDomain> {};

TEST_P(LibmAccuracy, CorrectlyRounded)
{
    const UnaryDomain &d = GetParam();
    Sampler s;
    mpfr_t x, r;
    mpfr_inits2(320, x, r, (mpfr_ptr)nullptr);
    double worst = 0.0, worst_x = 0.0;
    for (int i = 0; i < kSamples; ++i) {
        double v = s.magnitude(d.lo, d.hi, d.signed_);
        mpfr_set_d(x, v, MPFR_RNDN);
        d.ref(r, x, MPFR_RNDN);
        double e = ulp_error(d.fn(v), r);
        if (e > worst) {
            worst = e;
            worst_x = v;
        }
    }
    mpfr_clears(x, r, (mpfr_ptr)nullptr);
    EXPECT_LE(worst, kBound) << d.name << " at " << fake::hex(worst_x);
}

INSTANTIATE_TEST_SUITE_P(
    Domains, LibmAccuracy,
    testing::Values(UnaryDomain{"exp", __acm_exp, mpfr_exp, 1e-20, 709.7, true},
                    UnaryDomain{"log", __acm_log, mpfr_log, 4.9e-324, 1.7e308, false},
                    UnaryDomain{"log_near_1", __acm_log, mpfr_log, 0.5, 2.0, false},
                    UnaryDomain{"sin", __acm_sin, mpfr_sin, 1e-30, 1e6, true},
                    UnaryDomain{"sin_huge", __acm_sin, mpfr_sin, 1e6, 1.7e308, true},
                    UnaryDomain{"cos", __acm_cos, mpfr_cos, 1e-30, 1e6, true},
                    UnaryDomain{"cos_huge", __acm_cos, mpfr_cos, 1e6, 1.7e308, true},
                    UnaryDomain{"sinh", __acm_sinh, mpfr_sinh, 1e-300, 711.0, true},
                    UnaryDomain{"cosh", __acm_cosh, mpfr_cosh, 1e-300, 711.0, true}),
    [](const testing::TestParamInfo<UnaryDomain> &info) { return std::string(info.param.name); });

TEST(LibmAccuracy, ExpSubnormalResults)
{
    Sampler s;
    mpfr_t x, r;
    mpfr_inits2(320, x, r, (mpfr_ptr)nullptr);
    double worst = 0.0;
    for (int i = 0; i < kSamples; ++i) {
        double v = -s.magnitude(708.4, 745.1, false);
        mpfr_set_d(x, v, MPFR_RNDN);
        mpfr_exp(r, x, MPFR_RNDN);
        worst = std::max(worst, ulp_error(__acm_exp(v), r));
    }
    mpfr_clears(x, r, (mpfr_ptr)nullptr);
    EXPECT_LE(worst, kBound);
}

TEST(LibmAccuracy, PowCorrectlyRounded)
{
    Sampler s;
    mpfr_t x, y, r;
    mpfr_inits2(320, x, y, r, (mpfr_ptr)nullptr);
    double worst = 0.0, wx = 0.0, wy = 0.0;
    for (int i = 0; i < kSamples; ++i) {
        double a, b;
        switch (i % 4) {
        case 0: a = s.magnitude(1e-300, 1e300, false), b = s.magnitude(1e-5, 2.0); break;
        case 1: a = s.magnitude(1e-3, 1e3, false), b = s.magnitude(1e-5, 100.0); break;
        case 2: a = 1.0 + s.magnitude(1e-16, 0.1), b = s.magnitude(1.0, 1e15); break;
        default: a = -s.magnitude(1e-10, 1e10, false), b = std::floor(s.magnitude(1.0, 30.0)); break;
        }
        mpfr_set_d(x, a, MPFR_RNDN);
        mpfr_set_d(y, b, MPFR_RNDN);
        mpfr_pow(r, x, y, MPFR_RNDN);
        double e = ulp_error(__acm_pow(a, b), r);
        if (e > worst)
            worst = e, wx = a, wy = b;
    }
    mpfr_clears(x, y, r, (mpfr_ptr)nullptr);
    EXPECT_LE(worst, kBound) << "at " << fake::hex(wx) << ", " << fake::hex(wy);
}

TEST(LibmAccuracy, Atan2CorrectlyRounded)
{
    Sampler s;
    mpfr_t x, y, r;
    mpfr_inits2(320, x, y, r, (mpfr_ptr)nullptr);
    double worst = 0.0, wx = 0.0, wy = 0.0;
    for (int i = 0; i < kSamples; ++i) {
        double a = s.magnitude(4.9e-324, 1.7e308);
        double b = i % 2 ? s.magnitude(4.9e-324, 1.7e308) : std::fabs(a) * s.magnitude(1e-3, 1e3);
        mpfr_set_d(y, a, MPFR_RNDN);
        mpfr_set_d(x, b, MPFR_RNDN);
        mpfr_atan2(r, y, x, MPFR_RNDN);
        double e = ulp_error(__acm_atan2(a, b), r);
        if (e > worst)
            worst = e, wy = a, wx = b;
    }
    mpfr_clears(x, y, r, (mpfr_ptr)nullptr);
    EXPECT_LE(worst, kBound) << "at " << fake::hex(wy) << ", " << fake::hex(wx);
}

// Arguments near multiples of pi/2, where the reduction cancels the most bits.
TEST(LibmAccuracy, SinCosNearMultiplesOfHalfPi)
{
    const double hard[] = {0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.2d97c7f3321d2p+2,
                           0x1.921fb54442d18p+2, 355.0, 103993.0, 0x1.921fb54442d18p+19, 0x1.fffffp+19,
                           0x1p20, 0x1.6bcc41e9p+46, 0x1.b7fe5c43a8bbcp+54,
                           6381956970095103.0 * 0x1p797, 5.0e22, 1e300, 0x1.fffffffffffffp+1023};
    mpfr_t x, r;
    mpfr_inits2(2000, x, r, (mpfr_ptr)nullptr);
    for (double v : hard) {
        for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, inf)}) {
            mpfr_set_d(x, w, MPFR_RNDN);
            mpfr_sin(r, x, MPFR_RNDN);
            EXPECT_LE(ulp_error(__acm_sin(w), r), kBound) << "sin " << fake::hex(w);
            mpfr_cos(r, x, MPFR_RNDN);
            EXPECT_LE(ulp_error(__acm_cos(w), r), kBound) << "cos " << fake::hex(w);
        }
    }
    mpfr_clears(x, r, (mpfr_ptr)nullptr);
}

// ---- Special values ----

struct Special {
    const char *what;
    double got;
    double expected;
};

TEST(LibmSpecial, OneArgument)
{
    const double max = 0x1.fffffffffffffp+1023;
    const Special rows[] = {
        {"exp(+0)", __acm_exp(0.0), 1.0},
        {"exp(-0)", __acm_exp(-0.0), 1.0},
        {"exp(+inf)", __acm_exp(inf), inf},
        {"exp(-inf)", __acm_exp(-inf), 0.0},
        {"exp(NaN)", __acm_exp(nan_), nan_},
        {"exp(709.79) overflows", __acm_exp(709.79), inf},
        {"exp(709.78) is finite", __acm_exp(709.78), 0x1.fe9ce5c4c52b4p+1023},
        {"exp(-745.2) underflows", __acm_exp(-745.2), 0.0},
        {"exp(-745.1) is the least subnormal", __acm_exp(-745.1), 0x1p-1074},
        {"exp(1)", __acm_exp(1.0), 0x1.5bf0a8b145769p+1},
        {"exp(40)", __acm_exp(40.0), 2.3538526683702e17},
        {"log(1)", __acm_log(1.0), 0.0},
        {"log(+0)", __acm_log(0.0), -inf},
        {"log(-0)", __acm_log(-0.0), -inf},
        {"log(-1)", __acm_log(-1.0), nan_},
        {"log(-inf)", __acm_log(-inf), nan_},
        {"log(+inf)", __acm_log(inf), inf},
        {"log(NaN)", __acm_log(nan_), nan_},
        {"log(least subnormal)", __acm_log(0x1p-1074), -0x1.74385446d71c3p+9},
        {"log(max)", __acm_log(max), 0x1.62e42fefa39efp+9},
        {"sin(+0)", __acm_sin(0.0), 0.0},
        {"sin(-0)", __acm_sin(-0.0), -0.0},
        {"sin(+inf)", __acm_sin(inf), nan_},
        {"sin(NaN)", __acm_sin(nan_), nan_},
        {"sin(pi)", __acm_sin(M_PI), 1.2246467991473532e-16},
        {"sin(-pi/2)", __acm_sin(-M_PI / 2), -1.0},
        {"cos(-0)", __acm_cos(-0.0), 1.0},
        {"cos(-inf)", __acm_cos(-inf), nan_},
        {"cos(pi/2)", __acm_cos(M_PI / 2), 6.123233995736766e-17},
        {"cos(pi)", __acm_cos(M_PI), -1.0},
        {"sinh(-0)", __acm_sinh(-0.0), -0.0},
        {"sinh(-inf)", __acm_sinh(-inf), -inf},
        {"sinh(NaN)", __acm_sinh(nan_), nan_},
        {"sinh(50)", __acm_sinh(50.0), 2.592352764293536e21},
        {"sinh(-711) overflows", __acm_sinh(-711.0), -inf},
        {"sinh(710.4) is finite", __acm_sinh(710.4), 0x1.da98a7371610bp+1023},
        {"cosh(-0)", __acm_cosh(-0.0), 1.0},
        {"cosh(-inf)", __acm_cosh(-inf), inf},
        {"cosh(NaN)", __acm_cosh(nan_), nan_},
        {"cosh(1)", __acm_cosh(1.0), 1.5430806348152437},
        {"cosh(60)", __acm_cosh(60.0), 5.710036949078421e25},
    };
    for (const Special &r : rows)
        EXPECT_SAME_DOUBLE(r.got, r.expected) << r.what;
}

TEST(LibmSpecial, Pow)
{
    const Special rows[] = {
        {"pow(NaN, 0)", __acm_pow(nan_, 0.0), 1.0},
        {"pow(x, -0)", __acm_pow(-3.0, -0.0), 1.0},
        {"pow(1, NaN)", __acm_pow(1.0, nan_), 1.0},
        {"pow(1, -inf)", __acm_pow(1.0, -inf), 1.0},
        {"pow(NaN, 1)", __acm_pow(nan_, 1.0), nan_},
        {"pow(2, NaN)", __acm_pow(2.0, nan_), nan_},
        {"pow(+0, -3)", __acm_pow(0.0, -3.0), inf},
        {"pow(-0, -3)", __acm_pow(-0.0, -3.0), -inf},
        {"pow(-0, -2)", __acm_pow(-0.0, -2.0), inf},
        {"pow(-0, -0.5)", __acm_pow(-0.0, -0.5), inf},
        {"pow(-0, 3)", __acm_pow(-0.0, 3.0), -0.0},
        {"pow(-0, 2)", __acm_pow(-0.0, 2.0), 0.0},
        {"pow(-0, 0.5)", __acm_pow(-0.0, 0.5), 0.0},
        {"pow(-0, -inf)", __acm_pow(-0.0, -inf), inf},
        {"pow(-1, inf)", __acm_pow(-1.0, inf), 1.0},
        {"pow(-1, -inf)", __acm_pow(-1.0, -inf), 1.0},
        {"pow(0.5, -inf)", __acm_pow(0.5, -inf), inf},
        {"pow(-2, -inf)", __acm_pow(-2.0, -inf), 0.0},
        {"pow(-0.5, inf)", __acm_pow(-0.5, inf), 0.0},
        {"pow(2, inf)", __acm_pow(2.0, inf), inf},
        {"pow(-inf, -3)", __acm_pow(-inf, -3.0), -0.0},
        {"pow(-inf, -2)", __acm_pow(-inf, -2.0), 0.0},
        {"pow(-inf, 3)", __acm_pow(-inf, 3.0), -inf},
        {"pow(-inf, 0.5)", __acm_pow(-inf, 0.5), inf},
        {"pow(inf, -1)", __acm_pow(inf, -1.0), 0.0},
        {"pow(inf, 0.5)", __acm_pow(inf, 0.5), inf},
        {"pow(-8, 1/3)", __acm_pow(-8.0, 1.0 / 3.0), nan_},
        {"pow(-2, 3)", __acm_pow(-2.0, 3.0), -8.0},
        {"pow(-1, 1e308)", __acm_pow(-1.0, 1e308), 1.0},
        {"pow(-1, -0x1.fffffffffffffp1023)", __acm_pow(-1.0, -0x1.fffffffffffffp1023), 1.0},
        {"pow(-1, -(2^53 - 1))", __acm_pow(-1.0, -(0x1p53 - 1.0)), -1.0},
        {"pow(-2, 2^53)", __acm_pow(-2.0, 0x1p53), inf},
        {"pow(-1, 2^53 + 2)", __acm_pow(-1.0, 0x1p53 + 2.0), 1.0},
        {"pow(-1, 2^52 + 1)", __acm_pow(-1.0, 0x1p52 + 1.0), -1.0},
        {"pow(2, -1074)", __acm_pow(2.0, -1074.0), 0x1p-1074},
        {"pow(2, -1075)", __acm_pow(2.0, -1075.0), 0.0},
        {"pow(2, 1024)", __acm_pow(2.0, 1024.0), inf},
        {"pow(-2, 1025)", __acm_pow(-2.0, 1025.0), -inf},
        {"pow(-2, -1075)", __acm_pow(-2.0, -1075.0), -0.0},
        {"pow(9, 0.5)", __acm_pow(9.0, 0.5), 3.0},
        {"pow(10, 22)", __acm_pow(10.0, 22.0), 1e22},
    };
    for (const Special &r : rows)
        EXPECT_SAME_DOUBLE(r.got, r.expected) << r.what;
}

TEST(LibmSpecial, Atan2)
{
    const double pi = M_PI, pio2 = M_PI / 2, pio4 = M_PI / 4, pi3o4 = 0x1.2d97c7f3321d2p+1;
    const Special rows[] = {
        {"atan2(+0, +0)", __acm_atan2(0.0, 0.0), 0.0},
        {"atan2(-0, +0)", __acm_atan2(-0.0, 0.0), -0.0},
        {"atan2(+0, -0)", __acm_atan2(0.0, -0.0), pi},
        {"atan2(-0, -0)", __acm_atan2(-0.0, -0.0), -pi},
        {"atan2(+0, -1)", __acm_atan2(0.0, -1.0), pi},
        {"atan2(-0, -1)", __acm_atan2(-0.0, -1.0), -pi},
        {"atan2(-0, 1)", __acm_atan2(-0.0, 1.0), -0.0},
        {"atan2(1, 0)", __acm_atan2(1.0, 0.0), pio2},
        {"atan2(-1, -0)", __acm_atan2(-1.0, -0.0), -pio2},
        {"atan2(inf, inf)", __acm_atan2(inf, inf), pio4},
        {"atan2(-inf, -inf)", __acm_atan2(-inf, -inf), -pi3o4},
        {"atan2(inf, 1)", __acm_atan2(inf, 1.0), pio2},
        {"atan2(1, inf)", __acm_atan2(1.0, inf), 0.0},
        {"atan2(-1, -inf)", __acm_atan2(-1.0, -inf), -pi},
        {"atan2(NaN, 1)", __acm_atan2(nan_, 1.0), nan_},
        {"atan2(1, NaN)", __acm_atan2(1.0, nan_), nan_},
        {"atan2(1, 1)", __acm_atan2(1.0, 1.0), pio4},
        {"atan2(1, -1)", __acm_atan2(1.0, -1.0), pi3o4},
        {"atan2(1e-300, 1e300) underflows", __acm_atan2(1e-300, 1e300), 0.0},
        {"atan2(2^-1074, 1)", __acm_atan2(0x1p-1074, 1.0), 0x1p-1074},
        {"atan2(1e300, 1e-300)", __acm_atan2(1e300, 1e-300), pio2},
        {"atan2(1, -1e300)", __acm_atan2(1.0, -1e300), pi},
    };
    for (const Special &r : rows)
        EXPECT_SAME_DOUBLE(r.got, r.expected) << r.what;
}

} // namespace
