// The runtime's complex functions against GNU MPC's correctly rounded values, as one table of
// {function, sampler, reference, bound}. Each sampler draws operands (fixed seed) from a domain
// where the function's formula computes the mathematical function: no clamping, no cancellation
// in a sum, away from branch cuts and from parts that vanish, no overflow or underflow. Errors
// are part-wise, in units in the last place. This is what catches a swapped part, a wrong sign
// or a wrong branch between the listed edge cases.
//
// Each bound is a little above the largest error measured over 4000 samples (x86-64 and 32-bit
// x86; where they differ, the larger: the samplers and the host's cbrt use the platform libm, so
// the operands differ). Measured: ac_mul 1; ac_div direct 2, scaled by re 1 / 2, scaled by im 2,
// tiny divisor 3; real_ac_div 2; ac_exp 2; math_real_exp 0; ac_log_n 0; ac_log_base 2; ac_sqrt 2;
// ac_cbrt 4 / 3; ac_module 2; ac_sh 2, ac_ch 2, ac_th 4, ac_ash 2, ac_ach 3, ac_ath 14 (log near
// 1); ac_sin 2, ac_cos 2, ac_tan 4, ac_asin 2, ac_acos 3, ac_atan 9; ac_int_pow 48, real_ac_pow
// 40, int_ac_pow 45, ac_real_pow 31, ac_pow 47. The powers' figures are their formulas' own: the
// angle n theta or Im y log b is one rounded double up to about 25 in magnitude, and its absolute
// error of a few ulp of 25 is that many tens of ulp of a cosine or sine at least 1/4.
#include <cmath>
#include <functional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "ac/ac_functions.h"
#include "ac/ac_internal.h"
#include "tests/ac/mpc_reference.h"
#include "tests/support/ac_host_fake.h"

namespace {

using mpcref::Rng;
using mpcref::until;
constexpr int kSamples = 4000;
constexpr double pi = 3.14159265358979323846;

// u + v keeps at least half the larger term: no cancellation to speak of.
bool sums_cleanly(double u, double v)
{
    return std::fabs(u + v) >= 0.5 * std::fmax(std::fabs(u), std::fabs(v));
}

// Both |cos t| and |sin t| at least 1/4: neither part of a result (cos t, sin t) p vanishes.
bool well_away_from_axes(double t)
{
    return std::fabs(std::cos(t)) >= 0.25 && std::fabs(std::sin(t)) >= 0.25;
}

// ---- Samplers ----

auto wide_pair(Rng &rng)
{
    return std::tuple{mpcref::complex_log_uniform(rng, 1e-150, 1e150), mpcref::complex_log_uniform(rng, 1e-150, 1e150)};
}

auto mul_operands(Rng &rng)
{
    return until(rng, wide_pair, [](ac_complex x, ac_complex y) {
        return sums_cleanly(x.re * y.re, -(x.im * y.im)) && sums_cleanly(x.re * y.im, x.im * y.re);
    });
}

// Direct division, divisor parts up to 1e150.
auto div_direct_operands(Rng &rng)
{
    return until(rng, wide_pair, [](ac_complex x, ac_complex y) {
        return sums_cleanly(x.re * y.re, x.im * y.im) && sums_cleanly(x.im * y.re, -(x.re * y.im));
    });
}

// Scaled by the real part: |c| > 1e150, |d| <= |c|.
auto div_by_re_operands(Rng &rng)
{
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
}

// Scaled by the imaginary part: |c| <= 1e150 < |d|.
auto div_by_im_operands(Rng &rng)
{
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
}

// The repaired bands, rescaled and by the larger part: both divisor parts below 2^-512, where
// c^2 + d^2 < 2^-1022 would lose bits or underflow to 0; |c| > 1e150 with |d| so much larger
// that step 1's t = d^2/c + c overflows.
bool smith_sums_cleanly(ac_complex x, ac_complex y)
{
    const bool by_re = std::fabs(y.re) >= std::fabs(y.im);
    const double r = by_re ? y.im / y.re : y.re / y.im;
    return by_re ? sums_cleanly(x.im * r, x.re) && sums_cleanly(x.im, -(x.re * r))
                 : sums_cleanly(x.re * r, x.im) && sums_cleanly(x.im * r, -x.re);
}

auto div_tiny_operands(Rng &rng)
{
    return until(
        rng,
        [](Rng &r) {
            return std::tuple{mpcref::complex_log_uniform(r, 1e-300, 1e-10),
                              mpcref::complex_log_uniform(r, 1e-300, 0x1p-512)};
        },
        smith_sums_cleanly);
}

auto div_overflow_operands(Rng &rng)
{
    return until(
        rng,
        [](Rng &r) {
            const double c = mpcref::signed_log_uniform(r, 1.0000001e150, 1e300);
            const double d = mpcref::signed_log_uniform(r, std::sqrt(std::fabs(c)) * 1.35e154, 1e308);
            return std::tuple{mpcref::complex_log_uniform(r, 1e250, 1e300), ac_complex{c, d}};
        },
        smith_sums_cleanly);
}

// |re| > 1e150 and |im/re| > 2^512, where step 1's t^2 overflows.
auto module_overflow_operand(Rng &r)
{
    const double re = mpcref::signed_log_uniform(r, 1.0000001e150, 1e153);
    return std::tuple{ac_complex{re, mpcref::signed_log_uniform(r, std::fabs(re) * 1.35e154, 1e308)}};
}

auto real_div_operands(Rng &r)
{
    return std::tuple{mpcref::signed_log_uniform(r, 1e-150, 1e150), mpcref::complex_log_uniform(r, 1e-150, 1e150)};
}

// Below the exponential's linear continuation above 40.
auto exp_operand(Rng &r)
{
    const double re = mpcref::uniform(r, -700.0, 40.0);
    return std::tuple{ac_complex{re, mpcref::signed_log_uniform(r, 1e-300, 1e300)}};
}

auto real_exp_operand(Rng &r) { return std::tuple{mpcref::uniform(r, -700.0, 40.0)}; }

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

auto log_n_operand(Rng &r) { return std::tuple{log_operand(r)}; }

auto log_base_operands(Rng &r)
{
    const ac_complex z = log_operand(r);
    double base = mpcref::log_uniform(r, 1e-300, 1e300);
    return std::tuple{z, base == 1.0 ? 2.0 : base};
}

// The half angle stays below 3 pi / 8, so that cos(theta / 2) is not small against the
// rounding of theta.
auto sqrt_operand(Rng &r) { return std::tuple{mpcref::polar(r, 1e-300, 1e300, -0.75 * pi, 0.75 * pi)}; }

// theta / 3 stays within pi / 3 of 0 on the whole plane.
auto cbrt_operand(Rng &r) { return std::tuple{mpcref::polar(r, 1e-300, 1e300, -pi, pi)}; }

auto module_operand(Rng &r) { return std::tuple{mpcref::complex_log_uniform(r, 1e-300, 1e300)}; }

// Re = cos y sinh x, Im = sin y cosh x: products of two correctly rounded factors, |x| <= 50.
auto sinh_operand(Rng &r)
{
    return until(
        r,
        [](Rng &g) { return std::tuple{ac_complex{mpcref::signed_log_uniform(g, 1e-3, 50.0), mpcref::uniform(g, -20.0, 20.0)}}; },
        [](ac_complex z) { return well_away_from_axes(z.im); });
}

// Im = sin y 0.5 (e - 1/e): e - 1/e cancels for small |x|, so |x| >= 1, and below overflow.
auto cosh_operand(Rng &r)
{
    return until(
        r,
        [](Rng &g) { return std::tuple{ac_complex{mpcref::signed_log_uniform(g, 1.0, 700.0), mpcref::uniform(g, -20.0, 20.0)}}; },
        [](ac_complex z) { return well_away_from_axes(z.im); });
}

// (w - 1)/(w + 1), w = e^(2z): |w| away from 1 keeps w - 1 clean, and x <= 1 keeps the
// quotient's imaginary part from cancelling (it loses about 2.9 x bits for larger x, where the
// true value is below 2 e^(-2x)).
auto tanh_operand(Rng &r)
{
    return until(
        r, [](Rng &g) { return std::tuple{ac_complex{mpcref::uniform(g, -20.0, 1.0), mpcref::uniform(g, -pi, pi)}}; },
        [](ac_complex z) { return std::fabs(z.re) >= 0.5 && well_away_from_axes(2.0 * z.im); });
}

// log(z + sqrt(z^2 + 1)) in the right half-plane, where z and the root add without
// cancellation and the log's argument stays away from modulus 1.
auto asinh_operand(Rng &r)
{
    return std::tuple{ac_complex{mpcref::log_uniform(r, 0.5, 1e100), mpcref::signed_log_uniform(r, 1e-3, 1e100)}};
}

// log(z + sqrt(z^2 - 1)) for Re z >= 1.5: there the principal root of z^2 - 1 is
// sqrt(z - 1) sqrt(z + 1), the root of the principal acosh.
auto acosh_operand(Rng &r)
{
    return std::tuple{ac_complex{mpcref::log_uniform(r, 1.5, 1e100), mpcref::signed_log_uniform(r, 1e-3, 1e100)}};
}

// log((1 + z)/(1 - z))/2 away from the cuts on the real axis beyond +-1, and with |y| <= 2:
// the real part is log|q| of a quotient q whose modulus nears 1 as x/y shrinks.
auto atanh_operand(Rng &r)
{
    return std::tuple{ac_complex{mpcref::signed_log_uniform(r, 0.25, 4.0), mpcref::signed_log_uniform(r, 0.1, 2.0)}};
}

auto sin_cos_operand(Rng &r)
{
    return until(
        r,
        [](Rng &g) { return std::tuple{ac_complex{mpcref::uniform(g, -20.0, 20.0), mpcref::signed_log_uniform(g, 1e-3, 50.0)}}; },
        [](ac_complex z) { return well_away_from_axes(z.re); });
}

// sin z / cos z: the quotient's real part is sin x cos x (cosh^2 y - sinh^2 y) / t, which
// cancels as |y| grows, so |y| <= 0.5; |x| <= 1.2 stays away from the poles.
auto tan_operand(Rng &r)
{
    return until(
        r,
        [](Rng &g) {
            return std::tuple{ac_complex{mpcref::signed_log_uniform(g, 0.05, 1.2), mpcref::signed_log_uniform(g, 1e-3, 0.5)}};
        },
        [](ac_complex z) { return z.re != 0.0; });
}

// -i asinh(iz): iz in the right half-plane of ac_ash's domain, so Im z <= -0.5.
auto asin_operand(Rng &r)
{
    return std::tuple{ac_complex{mpcref::signed_log_uniform(r, 1e-3, 1e100), -mpcref::log_uniform(r, 0.5, 1e100)}};
}

// -i acosh(z), which is the principal acos where Im z > 0 (Re z >= 1.5 as for ac_ach).
auto acos_operand(Rng &r)
{
    return std::tuple{ac_complex{mpcref::log_uniform(r, 1.5, 1e100), mpcref::log_uniform(r, 1e-3, 1e100)}};
}

// -i atanh(iz), iz in ac_ath's domain.
auto atan_operand(Rng &r)
{
    return std::tuple{ac_complex{mpcref::signed_log_uniform(r, 0.1, 2.0), mpcref::signed_log_uniform(r, 0.25, 4.0)}};
}

// |x|^n (cos n theta, sin n theta): the error of |x| and of theta grows with |n|; |n| <= 8.
auto int_pow_operands(Rng &r)
{
    return until(
        r,
        [](Rng &g) {
            const int64_t n = (int64_t)(g() % 17) - 8;
            return std::tuple{mpcref::polar(g, 0.01, 100.0, -pi, pi), n};
        },
        [](ac_complex x, int64_t n) { return n != 0 && well_away_from_axes((double)n * std::atan2(x.im, x.re)); });
}

// pow(b, Re y) (cos t, sin t), t = Im y log b, on positive bases.
auto real_ac_pow_operands(Rng &r)
{
    return until(
        r,
        [](Rng &g) {
            return std::tuple{mpcref::log_uniform(g, 1e-3, 1e3),
                              ac_complex{mpcref::uniform(g, -5.0, 5.0), mpcref::signed_log_uniform(g, 1e-3, 3.0)}};
        },
        [](double b, ac_complex y) { return well_away_from_axes(y.im * std::log(b)); });
}

auto int_ac_pow_operands(Rng &r)
{
    return until(
        r,
        [](Rng &g) {
            const int64_t k = 1 + (int64_t)(g() % 1000);
            return std::tuple{k, ac_complex{mpcref::uniform(g, -5.0, 5.0), mpcref::signed_log_uniform(g, 1e-3, 3.0)}};
        },
        [](int64_t k, ac_complex y) { return k > 1 && well_away_from_axes(y.im * std::log((double)k)); });
}

// exp(y log x): |y log|x|| <= 40 stays below the exponential's linear continuation.
auto ac_real_pow_operands(Rng &r)
{
    return until(
        r, [](Rng &g) { return std::tuple{mpcref::polar(g, 0.1, 10.0, -pi, pi), mpcref::uniform(g, -5.0, 5.0)}; },
        [](ac_complex x, double y) { return well_away_from_axes(y * std::atan2(x.im, x.re)); });
}

// exp(y log x), with y log x formed without cancellation.
auto ac_pow_operands(Rng &r)
{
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
}

// ---- References ----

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
ac_complex ref_int_pow(ac_complex x, int64_t n) { return ref_pow(x, {(double)n, 0.0}); }
ac_complex ref_real_ac_pow(double b, ac_complex y) { return ref_pow({b, 0.0}, y); }
ac_complex ref_int_ac_pow(int64_t k, ac_complex y) { return ref_pow({(double)k, 0.0}, y); }
ac_complex ref_ac_real_pow(ac_complex x, double y) { return ref_pow(x, {y, 0.0}); }
double module(ac_complex z) { return ac_module(z.re, z.im); }

// ---- The table ----

struct MpcCase {
    std::string name;
    double bound; // ulp, part-wise
    std::function<mpcref::UlpStats()> measure;
};

void PrintTo(const MpcCase &c, std::ostream *os) { *os << c.name; }

template <class Ours, class Gen, class Ref>
MpcCase row(const char *name, Ours ours, Gen sampler, Ref reference, double bound)
{
    return {name, bound, [=] { return mpcref::measure_ulp(name, kSamples, sampler, ours, reference); }};
}

const MpcCase kCases[] = {
    //  name                    function        sampler               reference              bound
    row("ac_mul",               ac_mul,         mul_operands,         mpcref::ref_mul,       2.0),
    row("ac_div_direct",        ac_div,         div_direct_operands,  mpcref::ref_div,       3.0),
    row("ac_div_scaled_by_re",  ac_div,         div_by_re_operands,   mpcref::ref_div,       3.0),
    row("ac_div_scaled_by_im",  ac_div,         div_by_im_operands,   mpcref::ref_div,       3.0),
    row("ac_div_tiny_divisor",  ac_div,         div_tiny_operands,    mpcref::ref_div,       4.0),
    row("ac_div_overflowing_t", ac_div,         div_overflow_operands, mpcref::ref_div,      4.0),
    row("real_ac_div",          real_ac_div,    real_div_operands,    mpcref::ref_real_div,  3.0),
    row("ac_exp",               ac_exp,         exp_operand,          mpcref::ref_exp,       3.0),
    row("math_real_exp",        math_real_exp,  real_exp_operand,     mpcref::ref_real_exp,  1.0),
    row("ac_log_n",             ac_log_n,       log_n_operand,        mpcref::ref_log,       1.0),
    row("ac_log_base",          ac_log_base,    log_base_operands,    mpcref::ref_log_base,  3.0),
    row("ac_sqrt",              ac_sqrt,        sqrt_operand,         mpcref::ref_sqrt,      3.0),
    row("ac_cbrt",              ac_cbrt,        cbrt_operand,         mpcref::ref_cbrt,      5.0),
    row("ac_module",            module,         module_operand,       mpcref::ref_abs,       3.0),
    row("ac_module_overflowing_t", module,      module_overflow_operand, mpcref::ref_abs,    3.0),
    row("ac_sh",                ac_sh,          sinh_operand,         ref_sinh,              3.0),
    row("ac_ch",                ac_ch,          cosh_operand,         ref_cosh,              3.0),
    row("ac_th",                ac_th,          tanh_operand,         ref_tanh,              5.0),
    row("ac_ash",               ac_ash,         asinh_operand,        ref_asinh,             3.0),
    row("ac_ach",               ac_ach,         acosh_operand,        ref_acosh,             4.0),
    row("ac_ath",               ac_ath,         atanh_operand,        ref_atanh,            16.0),
    row("ac_sin",               ac_sin,         sin_cos_operand,      ref_sin,               3.0),
    row("ac_cos",               ac_cos,         sin_cos_operand,      ref_cos,               3.0),
    row("ac_tan",               ac_tan,         tan_operand,          ref_tan,               5.0),
    row("ac_asin",              ac_asin,        asin_operand,         ref_asin,              3.0),
    row("ac_acos",              ac_acos,        acos_operand,         ref_acos,              4.0),
    row("ac_atan",              ac_atan,        atan_operand,         ref_atan,             12.0),
    row("ac_int_pow",           ac_int_pow,     int_pow_operands,     ref_int_pow,          56.0),
    row("real_ac_pow",          real_ac_pow,    real_ac_pow_operands, ref_real_ac_pow,      48.0),
    row("int_ac_pow",           int_ac_pow,     int_ac_pow_operands,  ref_int_ac_pow,       52.0),
    row("ac_real_pow",          ac_real_pow,    ac_real_pow_operands, ref_ac_real_pow,      40.0),
    row("ac_pow",               ac_pow,         ac_pow_operands,      ref_pow,              56.0),
};

class AgainstMpc : public ::testing::TestWithParam<MpcCase> {
protected:
    void SetUp() override { fake::ac_host().reset(); }
    void TearDown() override { EXPECT_TRUE(fake::ac_host().messages().empty()); }
};

TEST_P(AgainstMpc, WithinItsBound)
{
    const mpcref::UlpStats s = GetParam().measure();
    EXPECT_LE(s.max_ulp(), GetParam().bound) << s;
}

INSTANTIATE_TEST_SUITE_P(Runtime, AgainstMpc, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MpcCase> &info) { return info.param.name; });

} // namespace
