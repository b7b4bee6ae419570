// X**Y in every operand mix: the listed edge cases by bit pattern with their messages in
// order, the values chosen where a message leaves the result open, and each Jacobian variant
// against its plain twin. Expected values assume correctly rounded pow, log, exp, sin, cos and
// atan2.
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "tests/ac/ac_table.h"

namespace {

using actable::Case;
using actable::inf;
using actable::kLogNul;
using actable::kPowNegativeBase;
using actable::kPowNonPositive;
using actable::kPowNul;
using actable::kPowZeroBase;
using actable::qnan;

const double sin_pi = 0x1.1a62633145c07p-53; // sin of the double nearest pi, 1.2246467991473532e-16

TEST(RealPowers, DomainMessages)
{
    actable::expect_cases({
        {AC_REAL_CALL(real_pow(0.0, 0.0)), {1.0, 0.0}, {kPowZeroBase}},
        // -0.0 is zero, and a zero base never reaches the negative-base test
        {AC_REAL_CALL(real_pow(-0.0, -1.0)), {-inf, 0.0}, {kPowZeroBase}},
        {AC_REAL_CALL(real_pow(0.0, -2.0)), {inf, 0.0}, {kPowZeroBase}},
        {AC_REAL_CALL(real_pow(0.0, 2.0)), {0.0, 0.0}, {}},
        {AC_REAL_CALL(real_pow(0.0, qnan)), {qnan, 0.0}, {}},
        {AC_REAL_CALL(real_pow(qnan, -1.0)), {qnan, 0.0}, {}},
        {AC_REAL_CALL(real_pow(-8.0, 1.0 / 3.0)), {qnan, 0.0}, {kPowNegativeBase}},
        {AC_REAL_CALL(real_pow(-2.0, 3.0)), {-8.0, 0.0}, {}},
        {AC_REAL_CALL(real_pow(-2.0, qnan)), {qnan, 0.0}, {kPowNegativeBase}},
        {AC_REAL_CALL(real_pow(-2.0, inf)), {inf, 0.0}, {}}, // modf(inf) has fraction 0
        {AC_REAL_CALL(real_pow(-inf, 0.5)), {inf, 0.0}, {kPowNegativeBase}},
        {AC_REAL_CALL(real_pow(2.0, 0.5)), {0x1.6a09e667f3bcdp+0, 0.0}, {}},
        {AC_REAL_CALL(real_pow(10.0, -2.0)), {0x1.47ae147ae147bp-7, 0.0}, {}},
        {AC_REAL_CALL(int_real_pow(0, -0.5)), {inf, 0.0}, {kPowZeroBase}},
        {AC_REAL_CALL(int_real_pow(0, 0.0)), {1.0, 0.0}, {kPowZeroBase}},
        {AC_REAL_CALL(int_real_pow(-3, 0.5)), {qnan, 0.0}, {kPowNegativeBase}},
        {AC_REAL_CALL(int_real_pow(-3, 2.0)), {9.0, 0.0}, {}},
        {AC_REAL_CALL(int_real_pow(-3, -1.0)), {-0x1.5555555555555p-2, 0.0}, {}},
        // the integer base converts to the nearest double: 2^63 - 1 becomes 2^63
        {AC_REAL_CALL(int_real_pow(INT64_MAX, 1.0)), {0x1p63, 0.0}, {}},
        {AC_REAL_CALL(int_real_pow(INT64_MIN, 1.0)), {-0x1p63, 0.0}, {}},
    });
}

TEST(IntegerPowers, ComplexBase)
{
    actable::expect_cases({
        // a zero base gives itself for n > 0, signs of zero kept
        {AC_CALL(ac_int_pow({0.0, 0.0}, 3)), {0.0, 0.0}, {}},
        {AC_CALL(ac_int_pow({-0.0, 0.0}, 1)), {-0.0, 0.0}, {}},
        {AC_CALL(ac_int_pow({-0.0, -0.0}, INT64_MAX)), {-0.0, -0.0}, {}},
        // polar form: the library sine of the double nearest pi, not 0
        {AC_CALL(ac_int_pow({0.0, 1.0}, 2)), {-1.0, sin_pi}, {}},
        // theta = 0, phi = 0 * -1 = -0, sin(-0) = -0
        {AC_CALL(ac_int_pow({2.0, 0.0}, -1)), {0.5, -0.0}, {}},
        {AC_CALL(ac_int_pow({3.0, 4.0}, 0)), {1.0, 0.0}, {}},
        // the unscaled modulus overflows, and inf sin(0) is NaN
        {AC_CALL(ac_int_pow({1e200, 0.0}, 1)), {inf, qnan}, {}},
        {AC_CALL(ac_int_pow({1.0, 1.0}, 3)), {-0x1.0000000000001p+1, 0x1.0000000000001p+1}, {}},
        {AC_CALL(ac_int_pow({-2.0, 0.0}, 3)), {-8.0, 0x1.a79394c9e8a0ap-49}, {}},
        {AC_CALL(ac_int_pow({0.5, -0.25}, -3)), {0x1.0624dd2f1a9fep+0, 0x1.6872b020c49b9p+2}, {}},
        {AC_CALL(ac_int_pow({qnan, 0.0}, 2)), {qnan, qnan}, {}},
        // n <= 0 on a zero base: the message, then (pow(0.0, n), +0)
        {AC_CALL(ac_int_pow({0.0, 0.0}, 0)), {1.0, 0.0}, {kPowZeroBase}},
        {AC_CALL(ac_int_pow({-0.0, -0.0}, 0)), {1.0, 0.0}, {kPowZeroBase}},
        {AC_CALL(ac_int_pow({0.0, 0.0}, -2)), {inf, 0.0}, {kPowZeroBase}},
        {AC_CALL(ac_int_pow({-0.0, 0.0}, -1)), {inf, 0.0}, {kPowZeroBase}},
        // the Jacobian variant: the base itself for every n, no message
        {AC_CALL(jac_ac_int_pow({0.0, 0.0}, 0)), {0.0, 0.0}, {}},
        {AC_CALL(jac_ac_int_pow({0.0, 0.0}, -2)), {0.0, 0.0}, {}},
        {AC_CALL(jac_ac_int_pow({-0.0, -0.0}, -1)), {-0.0, -0.0}, {}},
    });
}

TEST(ComplexPowers, IntegerBase)
{
    actable::expect_cases({
        {AC_CALL(int_ac_pow(0, {0.0, 0.0})), {1.0, 0.0}, {kPowNul}},
        {AC_CALL(int_ac_pow(0, {-0.0, -0.0})), {1.0, 0.0}, {kPowNul}},
        {AC_CALL(jac_int_ac_pow(0, {0.0, 0.0})), {0.0, 0.0}, {}},
        // Im y zero defers to int_real_pow, its messages and its value
        {AC_CALL(int_ac_pow(0, {-1.0, 0.0})), {inf, 0.0}, {kPowZeroBase}},
        {AC_CALL(int_ac_pow(-2, {0.5, 0.0})), {qnan, 0.0}, {kPowNegativeBase}},
        {AC_CALL(int_ac_pow(-2, {2.0, 0.0})), {4.0, 0.0}, {}},
        // a base <= 0 with Im y non-zero: the message, then ac_pow of (x, +0)
        {AC_CALL(int_ac_pow(0, {0.0, 1.0})), {0.0, 0.0}, {kPowNonPositive}},
        {AC_CALL(int_ac_pow(0, {1.0, 1.0})), {0.0, 0.0}, {kPowNonPositive}},
        {AC_CALL(int_ac_pow(0, {-1.0, qnan})), {0.0, 0.0}, {kPowNonPositive}},
        {AC_CALL(int_ac_pow(-2, {1.0, 1.0})), {-0x1.105129fb9832bp-4, -0x1.c465351d57ac7p-5}, {kPowNonPositive}},
        // positive base: the polar formula
        {AC_CALL(int_ac_pow(2, {0.0, 1.0})), {0x1.89d9ae6856a55p-1, 0x1.4725eeb25adecp-1}, {}},
        {AC_CALL(int_ac_pow(3, {2.0, -0.5})), {0x1.eb434daf18ba0p+2, -0x1.2cba1fff2db45p+2}, {}},
    });
}

TEST(ComplexPowers, RealBase)
{
    actable::expect_cases({
        // -0.0, 0.0 and -0.0 are all zero
        {AC_CALL(real_ac_pow(-0.0, {0.0, -0.0})), {1.0, 0.0}, {kPowNul}},
        {AC_CALL(real_ac_pow(0.0, {qnan, 0.0})), {qnan, 0.0}, {}},
        {AC_CALL(real_ac_pow(0.0, {0.0, 1.0})), {0.0, 0.0}, {kPowNonPositive}},
        {AC_CALL(real_ac_pow(-0.0, {-3.0, 2.0})), {0.0, 0.0}, {kPowNonPositive}},
        {AC_CALL(real_ac_pow(-2.0, {1.0, 1.0})), {-0x1.105129fb9832bp-4, -0x1.c465351d57ac7p-5}, {kPowNonPositive}},
        {AC_CALL(real_ac_pow(-2.0, {2.0, 0.0})), {4.0, 0.0}, {}},
        {AC_CALL(real_ac_pow(-8.0, {1.0 / 3.0, 0.0})), {qnan, 0.0}, {kPowNegativeBase}},
        {AC_CALL(real_ac_pow(0.0, {-1.0, 0.0})), {inf, 0.0}, {kPowZeroBase}},
        // a NaN base passes the x <= 0 test and takes the polar formula
        {AC_CALL(real_ac_pow(qnan, {1.0, 1.0})), {qnan, qnan}, {}},
        // (cos(ln 2), sin(ln 2)), about (0.769239, 0.638961)
        {AC_CALL(real_ac_pow(2.0, {0.0, 1.0})), {0x1.89d9ae6856a55p-1, 0x1.4725eeb25adecp-1}, {}},
        {AC_CALL(real_ac_pow(0.5, {1.5, 2.0})), {0x1.09ac906027f01p-4, -0x1.63e4e0f63d117p-2}, {}},
        // the Jacobian variant takes log of a negative base: NaN parts where the twin gives 4
        {AC_CALL(jac_real_ac_pow(-2.0, {2.0, 0.0})), {qnan, qnan}, {}},
        {AC_CALL(jac_real_ac_pow(-0.0, {0.0, 0.0})), {0.0, 0.0}, {}},
        {AC_CALL(jac_real_ac_pow(qnan, {0.0, 0.0})), {qnan, qnan}, {}},
    });
}

TEST(ComplexPowers, ComplexBaseRealExponent)
{
    actable::expect_cases({
        {AC_CALL(ac_real_pow({0.0, 0.0}, 2.0)), {0.0, 0.0}, {}},
        {AC_CALL(ac_real_pow({0.0, 0.0}, qnan)), {0.0, 0.0}, {}},
        // the message, then the formula on the zero base, whose log reports in turn, and no
        // part of the result is finite: y = 0: 0 (-inf, 0) = (NaN, 0), exp gives NaN parts;
        // y = -1: exp(inf, -0) = (inf, NaN); from -0 the log is (-inf, pi): exp(inf, -pi)
        {AC_CALL(ac_real_pow({0.0, 0.0}, 0.0)), {qnan, qnan}, {kPowZeroBase, kLogNul}},
        {AC_CALL(ac_real_pow({0.0, 0.0}, -1.0)), {inf, qnan}, {kPowZeroBase, kLogNul}},
        {AC_CALL(ac_real_pow({-0.0, 0.0}, -1.0)), {-inf, -inf}, {kPowZeroBase, kLogNul}},
        {AC_CALL(jac_ac_real_pow({0.0, 0.0}, 0.0)), {0.0, 0.0}, {}},
        {AC_CALL(jac_ac_real_pow({0.0, 0.0}, -1.0)), {0.0, 0.0}, {}},
        // the principal value, about (6.1e-17, 1.0)
        {AC_CALL(ac_real_pow({-1.0, 0.0}, 0.5)), {0x1.1a62633145c07p-54, 1.0}, {}},
        {AC_CALL(ac_real_pow({1.0, 1.0}, 2.0)), {sin_pi, 2.0}, {}},
    });
}

TEST(ComplexPowers, ComplexBaseComplexExponent)
{
    actable::expect_cases({
        {AC_CALL(ac_pow({0.0, 0.0}, {0.0, 0.0})), {1.0, 0.0}, {kPowNul}},
        {AC_CALL(ac_pow({0.0, 0.0}, {-1.0, 0.0})), {0.0, 0.0}, {}},
        {AC_CALL(ac_pow({-0.0, 0.0}, {0.0, -1.0})), {0.0, 0.0}, {}},
        {AC_CALL(ac_pow({0.0, 0.0}, {qnan, 0.0})), {0.0, 0.0}, {}},
        // a NaN part makes the base non-zero
        {AC_CALL(ac_pow({qnan, 0.0}, {0.0, 0.0})), {1.0, 0.0}, {}},
        {AC_CALL(ac_pow({2.0, 3.0}, {-0.0, 0.0})), {1.0, 0.0}, {}},
        // i^i = e^(-pi/2), about 0.2078796
        {AC_CALL(ac_pow({0.0, 1.0}, {0.0, 1.0})), {0x1.a9bcc46f767e0p-3, 0.0}, {}},
        {AC_CALL(ac_pow({1.0, 1.0}, {1.0, 1.0})), {0x1.18884016cf327p-2, 0x1.2adad36b098aap-1}, {}},
        {AC_CALL(ac_pow({-8.0, 0.0}, {1.0 / 3.0, 0.0})), {1.0, 0x1.bb67ae8584ca9p+0}, {}},
        {AC_CALL(jac_ac_pow({0.0, 0.0}, {0.0, 0.0})), {0.0, 0.0}, {}},
        {AC_CALL(jac_ac_pow({2.0, 0.0}, {0.0, 0.0})), {1.0, 0.0}, {}},
    });
}

// ---- Jacobian variants against their twins ----

struct Operands {
    std::mt19937_64 rng{0x5eed};

    double real()
    {
        static const double special[] = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 0.5, inf, -inf, qnan};
        if (rng() % 4 == 0)
            return special[rng() % (sizeof special / sizeof *special)];
        std::uniform_real_distribution<double> u(-8.0, 8.0);
        return u(rng);
    }
    ac_complex complex() { return {real(), real()}; }
    int64_t integer()
    {
        if (rng() % 8 == 0)
            return 0;
        return (int64_t)(rng() % 21) - 10;
    }
};

constexpr int kTwinSamples = 20000;

bool is_zero(ac_complex z)
{
    return z.re == 0.0 && z.im == 0.0;
}

// Calls f on a reset fake host and returns its result; messages stay in the fake.
template <class F>
ac_complex quiet(F f)
{
    fake::ac_host().reset();
    return f();
}

// A complex base: for every non-zero base the variants return exactly what their twins
// return; for a zero base (0, 0) (jac_ac_int_pow: the base itself). They never report.
TEST(JacobianVariants, ComplexBaseMatchesTwinExactly)
{
    Operands op;
    for (int i = 0; i < kTwinSamples; ++i) {
        const ac_complex x = op.complex(), y = op.complex();
        const double r = op.real();
        const int64_t n = op.integer();
        const ac_complex jint = quiet([&] { return jac_ac_int_pow(x, n); });
        ASSERT_TRUE(fake::ac_host().messages().empty());
        const ac_complex jreal = quiet([&] { return jac_ac_real_pow(x, r); });
        ASSERT_TRUE(fake::ac_host().messages().empty());
        const ac_complex jcplx = quiet([&] { return jac_ac_pow(x, y); });
        ASSERT_TRUE(fake::ac_host().messages().empty());
        if (is_zero(x)) {
            ASSERT_TRUE(actable::same(jint, x)) << actable::show(x) << " ^ " << n;
            ASSERT_TRUE(actable::same(jreal, {0.0, 0.0})) << actable::show(x) << " ^ " << r;
            ASSERT_TRUE(actable::same(jcplx, {0.0, 0.0})) << actable::show(x) << " ^ " << actable::show(y);
            continue;
        }
        ASSERT_TRUE(actable::same(jint, quiet([&] { return ac_int_pow(x, n); })))
            << actable::show(x) << " ^ " << n;
        ASSERT_TRUE(actable::same(jreal, quiet([&] { return ac_real_pow(x, r); })))
            << actable::show(x) << " ^ " << r;
        ASSERT_TRUE(actable::same(jcplx, quiet([&] { return ac_pow(x, y); })))
            << actable::show(x) << " ^ " << actable::show(y);
    }
}

// A real or integer base: the variants apply the polar formula to every non-zero base and
// exponent. Where the twin takes it too (a positive base, Im y non-zero) the bits agree; with
// Im y zero and a positive finite base the real part is pow(b, Re y), the twin's, and the
// imaginary part a zero of either sign (NaN when that pow is infinite or NaN); a negative
// base gives NaN parts.
TEST(JacobianVariants, RealBaseDiffersFromTwinAsListed)
{
    Operands op;
    for (int i = 0; i < kTwinSamples; ++i) {
        const double b = op.real();
        const int64_t k = op.integer();
        const ac_complex y = op.complex();
        const ac_complex jreal = quiet([&] { return jac_real_ac_pow(b, y); });
        ASSERT_TRUE(fake::ac_host().messages().empty());
        const ac_complex jint = quiet([&] { return jac_int_ac_pow(k, y); });
        ASSERT_TRUE(fake::ac_host().messages().empty());
        const ac_complex twin_real = quiet([&] { return real_ac_pow(b, y); });
        const ac_complex twin_int = quiet([&] { return int_ac_pow(k, y); });
        const std::string where = std::to_string(b) + " / " + std::to_string(k) + " ^ " + actable::show(y);

        struct Pair {
            double base;
            ac_complex jac, twin;
        } pairs[] = {{b, jreal, twin_real}, {(double)k, jint, twin_int}};
        for (const Pair &p : pairs) {
            if (p.base == 0.0) {
                ASSERT_TRUE(actable::same(p.jac, {0.0, 0.0})) << where;
            } else if (p.base < 0.0) {
                ASSERT_TRUE(std::isnan(p.jac.re) && std::isnan(p.jac.im)) << where;
            } else if (y.im != 0.0 || std::isnan(p.base)) {
                if (!std::isnan(p.base)) // a NaN base: both are the polar formula's NaNs
                    ASSERT_TRUE(actable::same(p.jac, p.twin)) << where;
                else
                    ASSERT_TRUE(std::isnan(p.jac.re) && std::isnan(p.twin.re)) << where;
            } else if (p.base != inf) {
                ASSERT_SAME_DOUBLE(p.jac.re, p.twin.re) << where;
                if (std::isfinite(p.twin.re)) // sin(+-0) times an infinite or NaN pow is NaN
                    ASSERT_EQ(p.jac.im, 0.0) << where;
            }
        }
    }
}

} // namespace
