// Hyperbolic, circular and power functions against GNU MPC's correctly rounded values, on
// domains where each formula computes the mathematical function: no clamping, no cancellation
// in a sum, away from branch cuts and from parts that vanish. Errors are part-wise, in units in
// the last place.
//
// Measured, largest part-wise error over 4000 samples each (x86-64 and 32-bit x86 alike):
//   ac_sh 2, ac_ch 2, ac_th 4 (x <= 1), ac_ash 2, ac_ach 3, ac_ath 14 (log near 1);
//   ac_sin 2, ac_cos 2, ac_tan 4 (|y| <= 0.5), ac_asin 2, ac_acos 3, ac_atan 9;
//   ac_int_pow 48, real_ac_pow 40, int_ac_pow 45, ac_real_pow 31, ac_pow 47.
// The powers' figures are their formulas' own: the angle n theta or Im y log b is one rounded
// double up to about 25 in magnitude, and its absolute error of a few ulp of 25 is that many
// tens of ulp of a cosine or sine at least 1/4.
// Each bound below is a little above its measured figure.
#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

#include "ac/ac_functions.h"
#include "tests/ac/mpc_reference.h"
#include "tests/support/ac_host_fake.h"

namespace {

using mpcref::Rng;
using mpcref::until;
constexpr int kSamples = 4000;
constexpr double pi = 3.14159265358979323846;

// Both |cos t| and |sin t| at least 1/4: neither part of a result (cos t, sin t) p vanishes.
bool well_away_from_axes(double t)
{
    return std::fabs(std::cos(t)) >= 0.25 && std::fabs(std::sin(t)) >= 0.25;
}

// u + v keeps at least half the larger term.
bool sums_cleanly(double u, double v)
{
    return std::fabs(u + v) >= 0.5 * std::fmax(std::fabs(u), std::fabs(v));
}

ac_complex ref_sinh(ac_complex z) { return mpcref::ref_unary(mpc_sinh, z); }
ac_complex ref_cosh(ac_complex z) { return mpcref::ref_unary(mpc_cosh, z); }
ac_complex ref_tanh(ac_complex z) { return mpcref::ref_unary(mpc_tanh, z); }
ac_complex ref_asinh(ac_complex z) { return mpcref::ref_unary(mpc_asinh, z); }
ac_complex ref_acosh(ac_complex z) { return mpcref::ref_unary(mpc_acosh, z); }
ac_complex ref_atanh(ac_complex z) { return mpcref::ref_unary(mpc_atanh, z); }
ac_complex ref_sin(ac_complex z) { return mpcref::ref_unary(mpc_sin, z); }
ac_complex ref_cos(ac_complex z) { return mpcref::ref_unary(mpc_cos, z); }
ac_complex ref_tan(ac_complex z) { return mpcref::ref_unary(mpc_tan, z); }
ac_complex ref_asin(ac_complex z) { return mpcref::ref_unary(mpc_asin, z); }
ac_complex ref_acos(ac_complex z) { return mpcref::ref_unary(mpc_acos, z); }
ac_complex ref_atan(ac_complex z) { return mpcref::ref_unary(mpc_atan, z); }
ac_complex ref_pow(ac_complex x, ac_complex y) { return mpcref::ref_binary(mpc_pow, x, y); }

class MpcTrans : public ::testing::Test {
protected:
    void SetUp() override { fake::ac_host().reset(); }
    void TearDown() override { EXPECT_TRUE(fake::ac_host().messages().empty()); }
};

// ---- Hyperbolic ----

// Re = cos y sinh x, Im = sin y cosh x: products of two correctly rounded factors, |x| <= 50.
TEST_F(MpcTrans, Sinh)
{
    auto s = mpcref::measure_ulp(
        "ac_sh", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) {
                    return std::tuple{ac_complex{mpcref::signed_log_uniform(g, 1e-3, 50.0), mpcref::uniform(g, -20.0, 20.0)}};
                },
                [](ac_complex z) { return well_away_from_axes(z.im); });
        },
        ac_sh, ref_sinh);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

// Im = sin y 0.5 (e - 1/e): e - 1/e cancels for small |x|, so |x| >= 1, and below overflow.
TEST_F(MpcTrans, Cosh)
{
    auto s = mpcref::measure_ulp(
        "ac_ch", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) {
                    return std::tuple{ac_complex{mpcref::signed_log_uniform(g, 1.0, 700.0), mpcref::uniform(g, -20.0, 20.0)}};
                },
                [](ac_complex z) { return well_away_from_axes(z.im); });
        },
        ac_ch, ref_cosh);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

// (w - 1)/(w + 1), w = e^(2z): |w| away from 1 keeps w - 1 clean, and x <= 1 keeps the
// quotient's imaginary part from cancelling (it loses about 2.9 x bits for larger x, where the
// true value is below 2 e^(-2x)).
TEST_F(MpcTrans, Tanh)
{
    auto s = mpcref::measure_ulp(
        "ac_th", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) { return std::tuple{ac_complex{mpcref::uniform(g, -20.0, 1.0), mpcref::uniform(g, -pi, pi)}}; },
                [](ac_complex z) { return std::fabs(z.re) >= 0.5 && well_away_from_axes(2.0 * z.im); });
        },
        ac_th, ref_tanh);
    EXPECT_LE(s.max_ulp(), 5.0) << s;
}

// log(z + sqrt(z^2 + 1)) in the right half-plane, where z and the root add without
// cancellation and the log's argument stays away from modulus 1.
TEST_F(MpcTrans, Asinh)
{
    auto s = mpcref::measure_ulp(
        "ac_ash", kSamples,
        [](Rng &r) {
            return std::tuple{ac_complex{mpcref::log_uniform(r, 0.5, 1e100), mpcref::signed_log_uniform(r, 1e-3, 1e100)}};
        },
        ac_ash, ref_asinh);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

// log(z + sqrt(z^2 - 1)) for Re z >= 1.5: there the principal root of z^2 - 1 is
// sqrt(z - 1) sqrt(z + 1), the root of the principal acosh.
TEST_F(MpcTrans, Acosh)
{
    auto s = mpcref::measure_ulp(
        "ac_ach", kSamples,
        [](Rng &r) {
            return std::tuple{ac_complex{mpcref::log_uniform(r, 1.5, 1e100), mpcref::signed_log_uniform(r, 1e-3, 1e100)}};
        },
        ac_ach, ref_acosh);
    EXPECT_LE(s.max_ulp(), 4.0) << s;
}

// log((1 + z)/(1 - z))/2 away from the cuts on the real axis beyond +-1, and with |y| <= 2:
// the real part is log|q| of a quotient q whose modulus nears 1 as x/y shrinks.
TEST_F(MpcTrans, Atanh)
{
    auto s = mpcref::measure_ulp(
        "ac_ath", kSamples,
        [](Rng &r) {
            return std::tuple{ac_complex{mpcref::signed_log_uniform(r, 0.25, 4.0), mpcref::signed_log_uniform(r, 0.1, 2.0)}};
        },
        ac_ath, ref_atanh);
    EXPECT_LE(s.max_ulp(), 16.0) << s;
}

// ---- Circular ----

TEST_F(MpcTrans, Sin)
{
    auto s = mpcref::measure_ulp(
        "ac_sin", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) {
                    return std::tuple{ac_complex{mpcref::uniform(g, -20.0, 20.0), mpcref::signed_log_uniform(g, 1e-3, 50.0)}};
                },
                [](ac_complex z) { return well_away_from_axes(z.re); });
        },
        ac_sin, ref_sin);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

TEST_F(MpcTrans, Cos)
{
    auto s = mpcref::measure_ulp(
        "ac_cos", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) {
                    return std::tuple{ac_complex{mpcref::uniform(g, -20.0, 20.0), mpcref::signed_log_uniform(g, 1e-3, 50.0)}};
                },
                [](ac_complex z) { return well_away_from_axes(z.re); });
        },
        ac_cos, ref_cos);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

// sin z / cos z: the quotient's real part is sin x cos x (cosh^2 y - sinh^2 y) / t, which
// cancels as |y| grows, so |y| <= 0.5; |x| <= 1.2 stays away from the poles.
TEST_F(MpcTrans, Tan)
{
    auto s = mpcref::measure_ulp(
        "ac_tan", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) {
                    return std::tuple{ac_complex{mpcref::signed_log_uniform(g, 0.05, 1.2), mpcref::signed_log_uniform(g, 1e-3, 0.5)}};
                },
                [](ac_complex z) { return z.re != 0.0; });
        },
        ac_tan, ref_tan);
    EXPECT_LE(s.max_ulp(), 5.0) << s;
}

// -i asinh(iz): iz in the right half-plane of ac_ash's domain, so Im z <= -0.5.
TEST_F(MpcTrans, Asin)
{
    auto s = mpcref::measure_ulp(
        "ac_asin", kSamples,
        [](Rng &r) {
            return std::tuple{ac_complex{mpcref::signed_log_uniform(r, 1e-3, 1e100), -mpcref::log_uniform(r, 0.5, 1e100)}};
        },
        ac_asin, ref_asin);
    EXPECT_LE(s.max_ulp(), 3.0) << s;
}

// -i acosh(z), which is the principal acos where Im z > 0 (Re z >= 1.5 as for ac_ach).
TEST_F(MpcTrans, Acos)
{
    auto s = mpcref::measure_ulp(
        "ac_acos", kSamples,
        [](Rng &r) {
            return std::tuple{ac_complex{mpcref::log_uniform(r, 1.5, 1e100), mpcref::log_uniform(r, 1e-3, 1e100)}};
        },
        ac_acos, ref_acos);
    EXPECT_LE(s.max_ulp(), 4.0) << s;
}

// -i atanh(iz), iz in ac_ath's domain.
TEST_F(MpcTrans, Atan)
{
    auto s = mpcref::measure_ulp(
        "ac_atan", kSamples,
        [](Rng &r) {
            return std::tuple{ac_complex{mpcref::signed_log_uniform(r, 0.1, 2.0), mpcref::signed_log_uniform(r, 0.25, 4.0)}};
        },
        ac_atan, ref_atan);
    EXPECT_LE(s.max_ulp(), 12.0) << s;
}

// ---- Powers ----

// |x|^n (cos n theta, sin n theta): the error of |x| and of theta grows with |n|; |n| <= 8.
TEST_F(MpcTrans, IntPow)
{
    auto s = mpcref::measure_ulp(
        "ac_int_pow", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) {
                    const int64_t n = (int64_t)(g() % 17) - 8;
                    return std::tuple{mpcref::polar(g, 0.01, 100.0, -pi, pi), n};
                },
                [](ac_complex x, int64_t n) { return n != 0 && well_away_from_axes((double)n * std::atan2(x.im, x.re)); });
        },
        ac_int_pow, [](ac_complex x, int64_t n) { return ref_pow(x, {(double)n, 0.0}); });
    EXPECT_LE(s.max_ulp(), 56.0) << s;
}

// pow(b, Re y) (cos t, sin t), t = Im y log b, on positive bases.
TEST_F(MpcTrans, RealAcPow)
{
    auto s = mpcref::measure_ulp(
        "real_ac_pow", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) {
                    return std::tuple{mpcref::log_uniform(g, 1e-3, 1e3),
                                      ac_complex{mpcref::uniform(g, -5.0, 5.0), mpcref::signed_log_uniform(g, 1e-3, 3.0)}};
                },
                [](double b, ac_complex y) { return well_away_from_axes(y.im * std::log(b)); });
        },
        real_ac_pow, [](double b, ac_complex y) { return ref_pow({b, 0.0}, y); });
    EXPECT_LE(s.max_ulp(), 48.0) << s;
}

TEST_F(MpcTrans, IntAcPow)
{
    auto s = mpcref::measure_ulp(
        "int_ac_pow", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) {
                    const int64_t k = 1 + (int64_t)(g() % 1000);
                    return std::tuple{k, ac_complex{mpcref::uniform(g, -5.0, 5.0), mpcref::signed_log_uniform(g, 1e-3, 3.0)}};
                },
                [](int64_t k, ac_complex y) { return k > 1 && well_away_from_axes(y.im * std::log((double)k)); });
        },
        int_ac_pow, [](int64_t k, ac_complex y) { return ref_pow({(double)k, 0.0}, y); });
    EXPECT_LE(s.max_ulp(), 52.0) << s;
}

// exp(y log x): |y log|x|| <= 40 stays below the exponential's linear continuation.
TEST_F(MpcTrans, AcRealPow)
{
    auto s = mpcref::measure_ulp(
        "ac_real_pow", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) { return std::tuple{mpcref::polar(g, 0.1, 10.0, -pi, pi), mpcref::uniform(g, -5.0, 5.0)}; },
                [](ac_complex x, double y) { return well_away_from_axes(y * std::atan2(x.im, x.re)); });
        },
        ac_real_pow, [](ac_complex x, double y) { return ref_pow(x, {y, 0.0}); });
    EXPECT_LE(s.max_ulp(), 40.0) << s;
}

// exp(y log x), with y log x formed without cancellation.
TEST_F(MpcTrans, AcPow)
{
    auto s = mpcref::measure_ulp(
        "ac_pow", kSamples,
        [](Rng &r) {
            return until(
                r,
                [](Rng &g) {
                    return std::tuple{mpcref::polar(g, 0.1, 10.0, -pi, pi),
                                      ac_complex{mpcref::uniform(g, -3.0, 3.0), mpcref::uniform(g, -3.0, 3.0)}};
                },
                [](ac_complex x, ac_complex y) {
                    const double lr = std::log(std::hypot(x.re, x.im)), li = std::atan2(x.im, x.re);
                    return sums_cleanly(y.re * lr, -(y.im * li)) && sums_cleanly(y.re * li, y.im * lr) &&
                           well_away_from_axes(y.re * li + y.im * lr);
                });
        },
        ac_pow, ref_pow);
    EXPECT_LE(s.max_ulp(), 56.0) << s;
}

} // namespace
