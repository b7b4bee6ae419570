// Our functions against GNU MPC's correctly rounded values, on domains where each formula
// computes the mathematical function without cancellation, overflow or underflow. Errors are
// part-wise, in units in the last place. This is what catches a swapped part, a wrong sign
// or a wrong branch between the listed values.
//
// Measured, largest part-wise error over 4000 samples each (x86-64 / 32-bit x86 where they
// differ: the generators and the host's cbrt use the platform libm, so the operands differ):
//   ac_mul 1; ac_div direct 2, scaled by re 1 / 2, scaled by im 2 / 2, tiny divisor 3;
//   real_ac_div 2; ac_exp 2; math_real_exp 0; ac_log_n 0; ac_log_base 2; ac_sqrt 2;
//   ac_cbrt 4 / 3; ac_module 2.
// Each bound below is a little above its measured figure.
#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

#include "ac/ac_functions.h"
#include "tests/ac/ac_module_access.h"
#include "tests/ac/mpc_reference.h"
#include "tests/support/ac_host_fake.h"

namespace {

using mpcref::Rng;
constexpr int kSamples = 4000;
constexpr double pi = 3.14159265358979323846;

// u + v keeps at least half the larger term: no cancellation to speak of.
bool sums_cleanly(double u, double v)
{
    return std::fabs(u + v) >= 0.5 * std::fmax(std::fabs(u), std::fabs(v));
}

using mpcref::until;

class Mpc : public ::testing::Test {
protected:
    void SetUp() override { fake::ac_host().reset(); }
};

TEST_F(Mpc, Mul)
{
    auto s = mpcref::measure_ulp(
        "ac_mul", kSamples,
        [](Rng &rng) {
            return until(
                rng,
                [](Rng &r) {
                    return std::tuple{mpcref::complex_log_uniform(r, 1e-150, 1e150),
                                      mpcref::complex_log_uniform(r, 1e-150, 1e150)};
                },
                [](ac_complex x, ac_complex y) {
                    return sums_cleanly(x.re * y.re, -(x.im * y.im)) && sums_cleanly(x.re * y.im, x.im * y.re);
                });
        },
        ac_mul, mpcref::ref_mul);
    EXPECT_LE(s.max_ulp(), 2.0) << s;
}

// Direct division, divisor parts up to 1e150.
TEST_F(Mpc, DivDirect)
{
    auto s = mpcref::measure_ulp(
        "ac_div direct", kSamples,
        [](Rng &rng) {
            return until(
                rng,
                [](Rng &r) {
                    return std::tuple{mpcref::complex_log_uniform(r, 1e-150, 1e150),
                                      mpcref::complex_log_uniform(r, 1e-150, 1e150)};
                },
                [](ac_complex x, ac_complex y) {
                    return sums_cleanly(x.re * y.re, x.im * y.im) && sums_cleanly(x.im * y.re, -(x.re * y.im));
                });
        },
        ac_div, mpcref::ref_div);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

// Scaled by the real part: |c| > 1e150, |d| <= |c|.
TEST_F(Mpc, DivScaledByRealPart)
{
    auto s = mpcref::measure_ulp(
        "ac_div re > 1e150", kSamples,
        [](Rng &rng) {
            return until(
                rng,
                [](Rng &r) {
                    const double c = mpcref::signed_log_uniform(r, 1.0000001e150, 1e300);
                    const double d = mpcref::signed_log_uniform(r, 1e-300, std::fabs(c));
                    return std::tuple{mpcref::complex_log_uniform(r, 1.0, 1e300), ac_complex{c, d}};
                },
                [](ac_complex x, ac_complex y) {
                    const double r = y.im / y.re;
                    return sums_cleanly(x.im * r, x.re) && sums_cleanly(x.im, -(x.re * r));
                });
        },
        ac_div, mpcref::ref_div);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

// Scaled by the imaginary part: |c| <= 1e150 < |d|.
TEST_F(Mpc, DivScaledByImaginaryPart)
{
    auto s = mpcref::measure_ulp(
        "ac_div im > 1e150", kSamples,
        [](Rng &rng) {
            return until(
                rng,
                [](Rng &r) {
                    const double c = mpcref::signed_log_uniform(r, 1e-300, 1e150);
                    const double d = mpcref::signed_log_uniform(r, 1.0000001e150, 1e300);
                    return std::tuple{mpcref::complex_log_uniform(r, 1.0, 1e300), ac_complex{c, d}};
                },
                [](ac_complex x, ac_complex y) {
                    const double r = y.re / y.im;
                    return sums_cleanly(x.re * r, x.im) && sums_cleanly(x.im * r, -x.re);
                });
        },
        ac_div, mpcref::ref_div);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

// Both divisor parts below 1e-150, where c^2 + d^2 would underflow.
TEST_F(Mpc, DivByATinyDivisor)
{
    auto s = mpcref::measure_ulp(
        "ac_div tiny", kSamples,
        [](Rng &rng) {
            return until(
                rng,
                [](Rng &r) {
                    return std::tuple{mpcref::complex_log_uniform(r, 1e-300, 1e-10),
                                      mpcref::complex_log_uniform(r, 1e-300, 0.99e-150)};
                },
                [](ac_complex x, ac_complex y) {
                    const bool by_re = std::fabs(y.re) >= std::fabs(y.im);
                    const double r = by_re ? y.im / y.re : y.re / y.im;
                    return by_re ? sums_cleanly(x.im * r, x.re) && sums_cleanly(x.im, -(x.re * r))
                                 : sums_cleanly(x.re * r, x.im) && sums_cleanly(x.im * r, -x.re);
                });
        },
        ac_div, mpcref::ref_div);
    EXPECT_LE(s.max_ulp(), 4.0) << s;
}

TEST_F(Mpc, RealAcDiv)
{
    auto s = mpcref::measure_ulp(
        "real_ac_div", kSamples,
        [](Rng &r) {
            return std::tuple{mpcref::signed_log_uniform(r, 1e-150, 1e150), mpcref::complex_log_uniform(r, 1e-150, 1e150)};
        },
        real_ac_div, mpcref::ref_real_div);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

TEST_F(Mpc, Exp)
{
    auto s = mpcref::measure_ulp(
        "ac_exp", kSamples,
        [](Rng &r) {
            const double re = mpcref::uniform(r, -700.0, 40.0);
            return std::tuple{ac_complex{re, mpcref::signed_log_uniform(r, 1e-300, 1e300)}};
        },
        ac_exp, mpcref::ref_exp);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

TEST_F(Mpc, RealExpUpTo40)
{
    auto s = mpcref::measure_ulp(
        "math_real_exp", kSamples, [](Rng &r) { return std::tuple{mpcref::uniform(r, -700.0, 40.0)}; },
        math_real_exp, mpcref::ref_real_exp);
    EXPECT_LE(s.max_ulp(), 1.0) << s;
}

// |z| at least 16 away from 1, so that log|z| is not small against its operand's error.
ac_complex log_operand(Rng &rng)
{
    for (;;) {
        const ac_complex z = mpcref::complex_log_uniform(rng, 1e-300, 1e300);
        const double m = mpcref::ref_abs(z);
        if (m > 16.0 || m < 1.0 / 16.0)
            return z;
    }
}

TEST_F(Mpc, LogN)
{
    auto s = mpcref::measure_ulp("ac_log_n", kSamples, [](Rng &r) { return std::tuple{log_operand(r)}; }, ac_log_n,
                                 mpcref::ref_log);
    EXPECT_LE(s.max_ulp(), 1.0) << s;
}

TEST_F(Mpc, LogBase)
{
    auto s = mpcref::measure_ulp(
        "ac_log_base", kSamples,
        [](Rng &r) {
            const ac_complex z = log_operand(r);
            double base = mpcref::log_uniform(r, 1e-300, 1e300);
            if (base == 1.0)
                base = 2.0;
            return std::tuple{z, base};
        },
        ac_log_base, mpcref::ref_log_base);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

// The half angle stays below 3 pi / 8, so that cos(theta / 2) is not small against the
// rounding of theta.
TEST_F(Mpc, Sqrt)
{
    auto s = mpcref::measure_ulp(
        "ac_sqrt", kSamples, [](Rng &r) { return std::tuple{mpcref::polar(r, 1e-300, 1e300, -0.75 * pi, 0.75 * pi)}; },
        ac_sqrt, mpcref::ref_sqrt);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

// theta / 3 stays within pi / 3 of 0 on the whole plane.
TEST_F(Mpc, Cbrt)
{
    auto s = mpcref::measure_ulp(
        "ac_cbrt", kSamples, [](Rng &r) { return std::tuple{mpcref::polar(r, 1e-300, 1e300, -pi, pi)}; }, ac_cbrt,
        mpcref::ref_cbrt);
    EXPECT_LE(s.max_ulp(), 5.0) << s;
}

TEST_F(Mpc, Module)
{
    auto s = mpcref::measure_ulp(
        "ac_module", kSamples, [](Rng &r) { return std::tuple{mpcref::complex_log_uniform(r, 1e-300, 1e300)}; },
        [](ac_complex z) { return test_ac_module(z.re, z.im); }, mpcref::ref_abs);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

}  // namespace
