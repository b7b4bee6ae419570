// Circular functions, their inverses and the two-argument arctangents: the listed edge cases
// by bit pattern with their messages, and the symmetries the formulas keep exactly. Expected
// values assume correctly rounded sin, cos, sinh, cosh, exp, log and atan2.
#include <random>

#include <gtest/gtest.h>

#include "tests/ac/ac_table.h"

namespace {

using actable::Case;
using actable::inf;
using actable::kLogNul;
using actable::pi;
using actable::pio2;
using actable::pio4;
using actable::sinh50;
using actable::qnan;

const double acosh2 = 0x1.5124271980434p+0;     // 1.3169578969248166
const double atan_half = 0x1.dac670561bb50p-2;  // 0.46364760900080615, one ulp above atan(1/2)

TEST(Circular, SineCosine)
{
    actable::expect_cases({
        {AC_CALL(ac_sin({pio2, 0.0})), {1.0, 0.0}, {}},
        {AC_CALL(ac_sin({0.0, 60.0})), {0.0, sinh50}, {}}, // clamped
        {AC_CALL(ac_sin({1.0, 2.0})), {0x1.95383af6524c1p+1, 0x1.f5a869f21d03dp+0}, {}},
        {AC_CALL(ac_cos({0.0, 1.0})), {0x1.8b07551d9f550p+0, -0.0}, {}}, // (cosh 1, -0)
        {AC_CALL(ac_cos({1.0, 2.0})), {0x1.0430447a7cf58p+1, -0x1.86a4964b0bb19p+1}, {}},
        {AC_CALL(ac_cos({2.0, -60.0})), {-0x1.d3dacb23b43f0p+69, 0x1.ff23faa8f8790p+70}, {}},
        {AC_CALL(ac_sin({inf, 0.0})), {qnan, qnan}, {}},
    });
}

TEST(Circular, Tangent)
{
    actable::expect_cases({
        // y > 40: (s + ic)/(c - is), exactly i here; y < -40 tends to -i by itself
        {AC_CALL(ac_tan({1.0, 41.0})), {0.0, 1.0}, {}},
        {AC_CALL(ac_tan({0.0, 41.0})), {0.0, 1.0}, {}},
        {AC_CALL(ac_tan({1.0, -41.0})), {0.0, -1.0}, {}},
        {AC_CALL(ac_tan({2.0, 40.0})), {0.0, 1.0}, {}}, // 40 takes the general quotient
        {AC_CALL(ac_tan({qnan, 41.0})), {qnan, qnan}, {}},
        {AC_CALL(ac_tan({0.0, 0.0})), {0.0, 0.0}, {}},
        {AC_CALL(ac_tan({0.5, 0.0})), {0x1.17b4f5bf3474ap-1, 0.0}, {}},
        {AC_CALL(ac_tan({1.0, 2.0})), {0x1.14fea2c65a0cbp-5, 0x1.03c983b18a142p+0}, {}},
        // the pole of the real tangent: the large finite quotient, 1.633123935319537e16
        {AC_CALL(ac_tan({pio2, 0.0})), {0x1.d02967c31cdb5p+53, 0.0}, {}},
    });
}

// Infinite imaginary parts: +inf saturates; -inf takes the general quotient, which the clamped
// factors keep finite: (0, -sinh 50)/(cosh 50, +0).
TEST(Circular, TangentOfInfiniteImaginaryPart)
{
    actable::expect_cases({
        {AC_CALL(ac_tan({0.0, inf})), {0.0, 1.0}, {}},
        {AC_CALL(ac_tan({0.0, -inf})), {0.0, -1.0}, {}},
    });
}

TEST(Circular, Inverses)
{
    actable::expect_cases({
        {AC_CALL(ac_asin({1.0, 0.0})), {pio2, 0.0}, {}},
        {AC_CALL(ac_asin({2.0, 0.0})), {pio2, -acosh2}, {}}, // the imaginary part is negative
        {AC_CALL(ac_asin({-2.0, 0.0})), {-0x1.921fb54442d16p+0, 0x1.5124271980433p+0}, {}},
        {AC_CALL(ac_asin({0.5, 0.5})), {0x1.cf2214ccccd44p-2, 0x1.0fafb8f2f147ep-1}, {}},
        {AC_CALL(ac_acos({1.0, 0.0})), {0.0, 0.0}, {}},
        {AC_CALL(ac_acos({-1.0, 0.0})), {pi, 0.0}, {}},
        {AC_CALL(ac_acos({2.0, 0.0})), {0.0, -acosh2}, {}},
        {AC_CALL(ac_acos({0.5, 0.5})), {0x1.1e5730110f9c7p+0, -0x1.0fafb8f2f147fp-1}, {}},
        {AC_CALL(ac_atan({1.0, 0.0})), {pio4, 0.0}, {}},
        {AC_CALL(ac_atan({0.5, 0.5})), {0x1.1b6e192ebbe44p-1, 0x1.9c041f7ed8d33p-2}, {}},
        // atan i: atanh(-1) logs an exact 0, and -i (-inf, 0) is (NaN, +inf)
        {AC_CALL(ac_atan({0.0, 1.0})), {qnan, inf}, {kLogNul}},
        // atan -i: atanh(1) divides by zero, NaN parts and no message
        {AC_CALL(ac_atan({0.0, -1.0})), {qnan, qnan}, {}},
    });
}

TEST(Circular, TwoArgumentArctangents)
{
    actable::expect_cases({
        // the first operand divides the second, and no quadrant is looked at
        {AC_CALL(ac_atan2({1.0, 0.0}, {1.0, 0.0})), {pio4, 0.0}, {}},
        {AC_CALL(ac_atan2({2.0, 0.0}, {1.0, 0.0})), {atan_half, 0.0}, {}},
        {AC_CALL(ac_atan2({-1.0, 0.0}, {1.0, 0.0})), {-pio4, -0.0}, {}},
        {AC_CALL(ac_atan2({-1.0, 0.0}, {-1.0, 0.0})), {pio4, 0.0}, {}},
        {AC_CALL(real_ac_atan2(2.0, {1.0, 0.0})), {atan_half, 0.0}, {}},
        {AC_CALL(ac_real_atan2({2.0, 0.0}, 1.0)), {atan_half, 0.0}, {}},
        {AC_CALL(ac_atan2({1.0, 2.0}, {3.0, 4.0})), {0x1.278093f2fcc25p+0, -0x1.12b3cb6479943p-4}, {}},
        {AC_CALL(real_ac_atan2(2.0, {3.0, 4.0})), {0x1.4fac5404fe6dbp+0, 0x1.3de0e96e47aa5p-2}, {}},
        {AC_CALL(ac_real_atan2({3.0, 4.0}, 2.0)), {0x1.09cd84fd118f3p-2, -0x1.3de0e96e47aa8p-2}, {}},
        // a quotient of i reaches the LOG message through ac_atan, in each mix
        {AC_CALL(real_ac_atan2(1.0, {0.0, 1.0})), {qnan, inf}, {kLogNul}},
        {AC_CALL(ac_real_atan2({0.0, -1.0}, 1.0)), {qnan, inf}, {kLogNul}},
        {AC_CALL(ac_atan2({1.0, 0.0}, {0.0, 1.0})), {qnan, inf}, {kLogNul}},
        // a zero divisor has no message of its own: the division's NaN parts pass through
        {AC_CALL(real_ac_atan2(0.0, {1.0, 0.0})), {qnan, qnan}, {}},
        {AC_CALL(ac_real_atan2({0.0, 0.0}, 1.0)), {qnan, qnan}, {}},
        {AC_CALL(ac_atan2({0.0, 0.0}, {1.0, 0.0})), {qnan, qnan}, {}},
    });
}

// sin and sinh_limit are odd, cos and cosh_limit even, exactly: ac_sin(-z) = -ac_sin(z),
// ac_cos(-z) = ac_cos(z), and both commute with conjugation, bit for bit.
TEST(Circular, SineCosineSymmetries)
{
    std::mt19937_64 rng(0x5eed);
    std::uniform_real_distribution<double> part(-60.0, 60.0);
    for (int i = 0; i < 2000; ++i) {
        const ac_complex z = {part(rng), part(rng)};
        const ac_complex s = ac_sin(z), c = ac_cos(z);
        ASSERT_TRUE(actable::same(ac_sin({-z.re, -z.im}), {-s.re, -s.im})) << actable::show(z);
        ASSERT_TRUE(actable::same(ac_sin({z.re, -z.im}), {s.re, -s.im})) << actable::show(z);
        ASSERT_TRUE(actable::same(ac_cos({-z.re, -z.im}), c)) << actable::show(z);
        ASSERT_TRUE(actable::same(ac_cos({z.re, -z.im}), {c.re, -c.im})) << actable::show(z);
    }
}

} // namespace
