// Hyperbolic functions and their inverses: the listed edge cases, by bit pattern with their
// messages, and the symmetries the formulas keep exactly. Expected values assume correctly
// rounded sin, cos, sinh, cosh, exp, log and atan2 (which the runtime's own library gives).
#include <random>

#include <gtest/gtest.h>

#include "ac/ac_internal.h"
#include "tests/ac/ac_table.h"

namespace {

using actable::Case;
using actable::inf;
using actable::kLogNul;
using actable::pi;
using actable::pio2;
using actable::sinh50;
using actable::qnan;


TEST(HyperbolicClamp, ClampsToFifty)
{
    actable::expect_cases({
        {AC_REAL_CALL(sinh_limit(60.0)), {sinh50, 0.0}, {}},
        {AC_REAL_CALL(sinh_limit(-60.0)), {-sinh50, 0.0}, {}},
        {AC_REAL_CALL(cosh_limit(-60.0)), {sinh50, 0.0}, {}},
        {AC_REAL_CALL(cosh_limit(60.0)), {sinh50, 0.0}, {}},
        {AC_REAL_CALL(sinh_limit(50.0)), {sinh50, 0.0}, {}},
        {AC_REAL_CALL(sinh_limit(inf)), {sinh50, 0.0}, {}},
        {AC_REAL_CALL(cosh_limit(-inf)), {sinh50, 0.0}, {}},
        {AC_REAL_CALL(sinh_limit(49.5)), {0x1.54f27ba858a92p+70, 0.0}, {}}, // sinh(49.5), not clamped
        {AC_REAL_CALL(sinh_limit(qnan)), {qnan, 0.0}, {}},
        {AC_REAL_CALL(cosh_limit(qnan)), {qnan, 0.0}, {}},
        {AC_REAL_CALL(sinh_limit(-0.0)), {-0.0, 0.0}, {}},
        {AC_REAL_CALL(cosh_limit(-0.0)), {1.0, 0.0}, {}},
    });
}

TEST(Hyperbolic, SineCosineTangent)
{
    actable::expect_cases({
        // sinh saturates at the clamp, cosh does not: its exp overflows above ~709.78
        {AC_CALL(ac_sh({60.0, 0.0})), {sinh50, 0.0}, {}},
        {AC_CALL(ac_sh({-800.0, 0.0})), {-sinh50, 0.0}, {}},
        {AC_CALL(ac_sh({1.0, 2.0})), {-0x1.f4cb29f9f222cp-2, 0x1.6732d2bdcf47fp+0}, {}},
        {AC_CALL(ac_ch({60.0, 0.0})), {0x1.79dbc9dc53c66p+85, 0.0}, {}}, // 5.710036949078421e25
        {AC_CALL(ac_ch({800.0, 0.0})), {inf, 0.0}, {}},
        {AC_CALL(ac_ch({800.0, 1.0})), {inf, inf}, {}},
        {AC_CALL(ac_ch({-800.0, 1.0})), {inf, -inf}, {}}, // e = 0, r = 1/e = inf
        // x = 0 takes (cos y, +0), -0 included; y = 0 takes ((1/e + e) 0.5, +0)
        {AC_CALL(ac_ch({0.0, pi})), {-1.0, 0.0}, {}},
        {AC_CALL(ac_ch({-0.0, -1.0})), {0x1.14a280fb5068cp-1, 0.0}, {}},
        {AC_CALL(ac_ch({1.0, 0.0})), {0x1.8b07551d9f550p+0, 0.0}, {}}, // 1.5430806348152437
        {AC_CALL(ac_ch({1.0, -0.0})), {0x1.8b07551d9f550p+0, 0.0}, {}},
        {AC_CALL(ac_ch({1.0, 2.0})), {-0x1.48c7a395ae88dp-1, 0x1.119041871a17bp+0}, {}},
        // tanh is exactly 1 above 40 whatever y is; large negative x tends to -1 by itself
        {AC_CALL(ac_th({41.0, 5.0})), {1.0, 0.0}, {}},
        {AC_CALL(ac_th({inf, qnan})), {1.0, 0.0}, {}},
        {AC_CALL(ac_th({-41.0, 0.0})), {-1.0, 0.0}, {}},
        {AC_CALL(ac_th({1.0, 0.0})), {0x1.85efab514f395p-1, 0.0}, {}}, // 0.761594155955765
        {AC_CALL(ac_th({qnan, 0.0})), {qnan, qnan}, {}},
    });
}

// The saturation test is strict: at x = 40 the general formula runs, and a NaN imaginary
// part shows it; just above, the imaginary part is not read.
TEST(Hyperbolic, TangentThresholdIsStrict)
{
    actable::expect_cases({
        {AC_CALL(ac_th({40.0, qnan})), {qnan, qnan}, {}},
        {AC_CALL(ac_th({std::nextafter(40.0, 41.0), qnan})), {1.0, 0.0}, {}},
        {AC_CALL(ac_th({40.0, 1.0})), {1.0, 0.0}, {}}, // within 1e-17 of 1 by itself
        {AC_CALL(ac_th({-20.0, 1.0})), {-1.0, 0x1.1d0a56d651beap-57}, {}},
        {AC_CALL(ac_th({0.5, 0.25})), {0x1.f12393ea7d90dp-2, 0x1.959e1882af54ep-3}, {}},
    });
}

TEST(Hyperbolic, Inverses)
{
    actable::expect_cases({
        {AC_CALL(ac_ash({0.0, -1.0})), {0.0, -pio2}, {}},
        // z^2 + 1 rounds to z^2, its root is exactly 1e9, and z + r is an exact zero
        {AC_CALL(ac_ash({-1e9, 0.0})), {-inf, 0.0}, {kLogNul}},
        {AC_CALL(ac_ach({-1e9, 0.0})), {-inf, 0.0}, {kLogNul}},
        {AC_CALL(ac_ash({1.0, 0.0})), {0x1.c34366179d426p-1, 0.0}, {}}, // log(1 + sqrt 2)
        {AC_CALL(ac_ach({1.0, 0.0})), {0.0, 0.0}, {}},
        // the root of -1 is (cos(pi/2), 1) in polar form, and its modulus rounds to 1
        {AC_CALL(ac_ach({0.0, 0.0})), {0.0, pio2}, {}},
        {AC_CALL(ac_ach({2.0, 0.0})), {0x1.5124271980434p+0, 0.0}, {}},
        // atanh: n = 0 at z = -1 reports; at z = 1 the divisor is 0 and nothing is reported
        {AC_CALL(ac_ath({-1.0, 0.0})), {-inf, 0.0}, {kLogNul}},
        {AC_CALL(ac_ath({1.0, 0.0})), {qnan, qnan}, {}},
        {AC_CALL(ac_ath({0.5, 0.0})), {0x1.193ea7aad030bp-1, 0.0}, {}}, // log(3)/2
        {AC_CALL(ac_ath({0.0, 1.0})), {0.0, 0x1.921fb54442d18p-1}, {}},
        // NaN parts never reach the LOG message
        {AC_CALL(ac_ash({qnan, 0.0})), {qnan, qnan}, {}},
        {AC_CALL(ac_ath({qnan, qnan})), {qnan, qnan}, {}},
    });
}

// sinh_limit is odd and cosh_limit even, exactly, so ac_sh(-z) = -ac_sh(z) and
// ac_sh(conj z) = conj ac_sh(z) bit for bit; a swapped factor or sign breaks these.
TEST(Hyperbolic, SineSymmetries)
{
    std::mt19937_64 rng(0x5eed);
    std::uniform_real_distribution<double> part(-60.0, 60.0);
    for (int i = 0; i < 2000; ++i) {
        const ac_complex z = {part(rng), part(rng)};
        const ac_complex s = ac_sh(z);
        const ac_complex neg = ac_sh({-z.re, -z.im});
        const ac_complex conj = ac_sh({z.re, -z.im});
        ASSERT_TRUE(actable::same(neg, {-s.re, -s.im})) << actable::show(z);
        ASSERT_TRUE(actable::same(conj, {s.re, -s.im})) << actable::show(z);
        ASSERT_SAME_DOUBLE(sinh_limit(-z.re), -sinh_limit(z.re));
        ASSERT_SAME_DOUBLE(cosh_limit(-z.re), cosh_limit(z.re));
    }
}

} // namespace
