// Complex values: unary operations, the four operations in every mix, the comparisons, the
// physical-value scalings and the transfer-function accessor.
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>

#include "tests/ac/ac_table.h"

namespace {

using namespace actable;

class AcArithmetic : public ::testing::Test {
protected:
    void SetUp() override { fake::ac_host().reset(); }
    void TearDown() override { EXPECT_TRUE(take_messages().empty()) << "no arithmetic reports anything"; }
};

TEST_F(AcArithmetic, UnaryAndConversion)
{
    const double payload_nan = std::bit_cast<double>(0x7ff8'0000'dead'beefULL);
    const ac_complex p = ac_plus({payload_nan, -0.0});
    EXPECT_EQ(std::bit_cast<uint64_t>(p.re), 0x7ff8'0000'dead'beefULL) << "ac_plus keeps every bit";
    EXPECT_SAME_DOUBLE(p.im, -0.0);

    struct Row {
        ac_complex x, minus;
    };
    const Row rows[] = {
        {{0.0, 0.0}, {-0.0, -0.0}},  {{-0.0, 0.0}, {0.0, -0.0}}, {{1.0, -2.0}, {-1.0, 2.0}},
        {{inf, qnan}, {-inf, qnan}},   {{-inf, 0x1p-1074}, {inf, -0x1p-1074}},
    };
    for (const Row &r : rows) {
        EXPECT_SAME_COMPLEX(ac_minus(r.x), r.minus);
        EXPECT_SAME_COMPLEX(ac_minus(r.minus), r.x);
        EXPECT_SAME_COMPLEX(ac_plus(r.x), r.x);
    }
    const double minus_nan = ac_minus({payload_nan, 0}).re;
    EXPECT_EQ(std::bit_cast<uint64_t>(minus_nan), 0xfff8'0000'dead'beefULL) << "ac_minus flips the sign bit only";

    for (double a : {0.0, -0.0, 3.5, -inf, qnan})
        EXPECT_SAME_COMPLEX(real2complex(a), (ac_complex{a, 0.0}));
}

using Binary = ac_complex (*)(ac_complex, ac_complex);
using RealLeft = ac_complex (*)(double, ac_complex);
using RealRight = ac_complex (*)(ac_complex, double);

enum Expand : unsigned {
    kSwap = 1,  // f(x, y) == f(y, x), bit for bit (commutative in IEEE arithmetic)
    kConj = 2,  // f(conj x, conj y) == conj f(x, y): no part of the row is an exact zero
};

TEST_F(AcArithmetic, ComplexComplex)
{
    struct Row {
        const char *name;
        Binary f;
        ac_complex x, y, want;
        unsigned expand;
    };
    const Row rows[] = {
        {"ac_add", ac_add, {1, 2}, {3, 4}, {4, 6}, kSwap | kConj},
        {"ac_add", ac_add, {-0.0, -0.0}, {-0.0, -0.0}, {-0.0, -0.0}, kSwap},
        {"ac_add", ac_add, {0.0, -0.0}, {-0.0, 0.0}, {0.0, 0.0}, kSwap},
        {"ac_add", ac_add, {inf, 1}, {-inf, 1}, {qnan, 2}, kSwap | kConj},
        {"ac_sub", ac_sub, {1, 2}, {3, 5}, {-2, -3}, kConj},
        {"ac_sub", ac_sub, {-0.0, 0.0}, {0.0, 0.0}, {-0.0, 0.0}, 0},
        {"ac_sub", ac_sub, {0.0, 1}, {0.0, 1}, {0.0, 0.0}, 0},
        {"ac_mul", ac_mul, {1, 2}, {3, 4}, {-5, 10}, kSwap | kConj},
        {"ac_mul", ac_mul, {0, 1}, {0, 1}, {-1, 0}, kSwap},
        {"ac_mul", ac_mul, {inf, 1}, {2, 0}, {inf, qnan}, kSwap},  // inf * 0 in the imaginary part
        {"ac_mul", ac_mul, {1e200, 1e200}, {1e200, -1e200}, {inf, qnan}, kSwap},  // inf + inf, -inf + inf
        // ac_div, direct: t = c^2 + d^2.
        {"ac_div", ac_div, {1, 2}, {3, 4}, {11.0 / 25.0, 2.0 / 25.0}, kConj},
        {"ac_div", ac_div, {-5, 10}, {1, 2}, {3, 4}, kConj},
        {"ac_div", ac_div, {1, 2}, {0, 0}, {qnan, qnan}, 0},       // no test for zero
        {"ac_div", ac_div, {0, 0}, {0, 0}, {qnan, qnan}, 0},
        // Scaled by the real part: r = 0/1e200, t = 1e200.
        {"ac_div", ac_div, {1, 0}, {1e200, 0}, {1e-200, 0}, 0},
        {"ac_div", ac_div, {1, 2}, {inf, 0}, {0, 0}, 0},         // r = 0, t = inf
        // Scaled by the imaginary part: 1 / (1e200 i) = -1e-200 i.
        {"ac_div", ac_div, {1, 0}, {0, 1e200}, {0, -1e-200}, 0},
        // Both parts below 1e-150: c^2 + d^2 would underflow to 0.
        {"ac_div", ac_div, {1, 0}, {1e-200, 0}, {1e200, 0}, 0},
        {"ac_div", ac_div, {1, 1}, {1e-200, 1e-200}, {1e200, 0}, 0},
        {"ac_div", ac_div, {0, 1}, {0, 0x1p-1074}, {inf, 0}, 0},  // 1 / 2^-1074 overflows
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_SAME_COMPLEX(r.f(r.x, r.y), r.want);
        if (r.expand & kSwap)
            EXPECT_SAME_COMPLEX(r.f(r.y, r.x), r.want);
        if (r.expand & kConj)
            EXPECT_SAME_COMPLEX(r.f(conj(r.x), conj(r.y)), conj(r.want));
    }
}

// The three written steps of ac_div, as the Part gives them.
ac_complex div_by_re(ac_complex x, ac_complex y)  // r = d/c, t = dr + c
{
    const double r = y.im / y.re, t = y.im * r + y.re;
    return ac_complex{(x.im * r + x.re) / t, (x.im - x.re * r) / t};
}
ac_complex div_by_im(ac_complex x, ac_complex y)  // r = c/d, t = cr + d
{
    const double r = y.re / y.im, t = y.re * r + y.im;
    return ac_complex{(x.re * r + x.im) / t, (x.im * r - x.re) / t};
}
ac_complex div_direct(ac_complex x, ac_complex y)  // t = c^2 + d^2
{
    const double t = y.re * y.re + y.im * y.im;
    return ac_complex{(x.re * y.re + x.im * y.im) / t, (x.im * y.re - x.re * y.im) / t};
}

// The branch is chosen by the strict tests |c| > 1e150, then |d| > 1e150. For each divisor the
// driver picks a dividend on which the expected branch's formula gives other bits than both
// others, so the row tells which branch was taken.
TEST_F(AcArithmetic, DivisionBranches)
{
    auto by_re = div_by_re;
    auto by_im = div_by_im;
    auto direct = div_direct;
    auto same = [](ac_complex a, ac_complex b) {
        return fake::same_double(a.re, b.re) && fake::same_double(a.im, b.im);
    };
    const ac_complex dividends[] = {{3, 7}, {0.1, 0.7}, {1.3, -2.9}, {5.1, 3.3}};
    struct Row {
        ac_complex y;
        int branch;  // 0 by re, 1 by im, 2 direct
    };
    const Row rows[] = {
        {{2e150, 1e151}, 0},  // the real part is tested first, though the imaginary one is larger
        {{1e151, 2e150}, 0},
        {{-3e151, -1e150}, 0},
        {{1e150, 1e150}, 2},  // the tests are strict
        {{1e150, 3e151}, 1},
        {{1e140, 3.0000000000000004e140}, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "divisor (" << r.y.re << ", " << r.y.im << ")");
        bool told_apart = false;
        for (const ac_complex &x : dividends) {
            const ac_complex results[3] = {by_re(x, r.y), by_im(x, r.y), direct(x, r.y)};
            const ac_complex want = results[r.branch];
            if (same(want, results[(r.branch + 1) % 3]) || same(want, results[(r.branch + 2) % 3]))
                continue;
            told_apart = true;
            EXPECT_SAME_COMPLEX(ac_div(x, r.y), want);
        }
        EXPECT_TRUE(told_apart) << "no dividend tells the branches apart";
    }
    // A NaN part fails its test; the NaN then reaches every part.
    for (ac_complex y : {ac_complex{qnan, 3e151}, ac_complex{3e151, qnan}, ac_complex{qnan, 1}})
        EXPECT_SAME_COMPLEX(ac_div({1, 2}, y), (ac_complex{qnan, qnan}));
}

// A double from 52 random fraction bits and an exponent in [lo, hi]: the same operands on
// every platform.
double random_double(std::mt19937_64 &g, int lo, int hi)
{
    const int e = lo + static_cast<int>(g() % static_cast<uint64_t>(hi - lo + 1));
    const double m = 1.0 + static_cast<double>(g() >> 12) * 0x1p-52;
    return std::ldexp(g() & 1 ? -m : m, e);
}

// The edges of the repairs: step 3's t = c^2 + d^2 meets 2^-1022 at a part of 2^-511; step 1's
// t = d^2/c + c overflows, for c = 2e150, from the double after kOverEdge on.
constexpr double kEdge = 0x1p-511, kBelowEdge = 0x1.fffffffffffffp-512;
constexpr double kOverEdge = 0x1.903550383e360p+761, kAboveOverEdge = 0x1.903550383e361p+761;
constexpr double kMax = 0x1.fffffffffffffp+1023;

// Wherever a step's t is sound, ac_div gives that step's bits; where t overflows (step 1) or
// falls below 2^-1022 (step 3), the rescaled Smith quotient, close to the exact one.
TEST_F(AcArithmetic, DivisionRepairsOnlyWhereTFails)
{
    const ac_complex dividends[] = {{1, 0}, {0, 1}, {3, 7}, {1.3, -2.9}, {-1e-300, 1e300}};
    struct FormulaRow {
        ac_complex y;
        ac_complex (*step)(ac_complex, ac_complex);
    };
    const FormulaRow formula[] = {
        {{kEdge, 0}, div_direct},                    // t = 2^-1022 exactly
        {{0, -kEdge}, div_direct},
        {{kEdge, kBelowEdge}, div_direct},
        {{1.5e-154, 1e-200}, div_direct},            // the band the formula holds in, below 1e-150
        {{1e-151, -1e-151}, div_direct},
        {{2e150, kOverEdge}, div_by_re},             // step 1's largest finite t
        {{-2e150, -kOverEdge}, div_by_re},
        {{1e150, kMax}, div_by_im},                  // step 2: |cr| < 1e150, t cannot overflow
        {{-1e150, 1e151}, div_by_im},
    };
    for (const FormulaRow &r : formula)
        for (const ac_complex &x : dividends) {
            SCOPED_TRACE(testing::Message() << show(x) << " / " << show(r.y));
            EXPECT_SAME_COMPLEX(ac_div(x, r.y), r.step(x, r.y));
        }

    struct RepairRow {
        ac_complex x, y, want, formula;  // formula: what the written step gives
    };
    const RepairRow repaired[] = {
        // step 3, t < 2^-1022: the written step loses bits, then gives inf and NaN
        {{1, 0}, {kBelowEdge, 0}, {0x1.0000000000001p+511, 0}, {0x1.0000000000001p+511, 0}},
        {{1, 0}, {1e-200, 0}, {1e200, 0}, {inf, qnan}},
        {{1, 1}, {0x1p-600, 0x1p-600}, {0x1p600, 0}, {inf, qnan}},
        {{1e-300, 2e-300}, {0x1p-1074, -0x1p-1074}, {-0x1.56e1fc2f8f359p+76, 0x1.01297d23ab683p+78}, {qnan, qnan}},
        // step 1, t = d^2/c + c overflows: the written step gives zeros, or NaN
        {{0, 1}, {2e150, kAboveOverEdge}, {0x1.47826dad2c00bp-762, 0x0.4p-1022}, {0, 0}},
        {{1, 0}, {2e150, 1e300}, {0, -0x1.56e1fc2f8f359p-997}, {0, -0.0}},
        {{3, 7}, {1e300, kMax}, {0x1.c0000011eb2d7p-1022, -0x0.bfffffd630962p-1022}, {0, -0.0}},
        {{kMax, kMax}, {kMax, kMax}, {1, 0}, {qnan, 0}},  // t = 2 kMax
        {{1, 0}, {kMax, -kMax}, {0x1p-1025, 0x1p-1025}, {0, 0}},
    };
    for (const RepairRow &r : repaired) {
        SCOPED_TRACE(testing::Message() << show(r.x) << " / " << show(r.y));
        EXPECT_SAME_COMPLEX(ac_div(r.x, r.y), r.want);
        SCOPED_TRACE("the written step");
        const ac_complex f = std::fabs(r.y.re) > 1e150 ? div_by_re(r.x, r.y) : div_direct(r.x, r.y);
        EXPECT_SAME_COMPLEX(f, r.formula);
    }

    // Random divisors: both parts in [2^-511, 2^-499] (t normal: the formula's bits), both below
    // 2^-512 (t < 2^-1022: repaired), |c| in (1e150, 1e300] under a larger |d| (step 1, t
    // overflowing or not).
    std::mt19937_64 g(31);
    for (int i = 0; i < 2000; ++i) {
        const ac_complex x = {random_double(g, -60, 60), random_double(g, -60, 60)};
        const ac_complex band = {random_double(g, -511, -499), random_double(g, -511, -499)};
        SCOPED_TRACE(testing::Message() << show(x) << " / " << show(band));
        EXPECT_SAME_COMPLEX(ac_div(x, band), div_direct(x, band));
        const ac_complex big = {random_double(g, 500, 996), random_double(g, 997, 1022)};
        const ac_complex f = div_by_re(x, big);
        const double t = big.im * (big.im / big.re) + big.re;
        if (!std::isinf(t))
            EXPECT_SAME_COMPLEX(ac_div(x, big), f);
    }
}

TEST_F(AcArithmetic, MixedOperands)
{
    struct LeftRow {
        const char *name;
        RealLeft f;
        double a;
        ac_complex y, want;
    };
    const LeftRow left[] = {
        {"real_ac_add", real_ac_add, 1, {3, -0.0}, {4, -0.0}},  // widening would give +0
        {"real_ac_add", real_ac_add, -0.0, {-0.0, 5}, {-0.0, 5}},
        {"real_ac_add", real_ac_add, inf, {-inf, qnan}, {qnan, qnan}},
        {"real_ac_sub", real_ac_sub, 1, {3, 4}, {-2, -4}},
        {"real_ac_sub", real_ac_sub, 1, {3, 0}, {-2, -0.0}},     // the sign is flipped
        {"real_ac_sub", real_ac_sub, 0, {0, -0.0}, {0, 0.0}},
        {"real_ac_mul", real_ac_mul, 0, {1, inf}, {0, qnan}},
        {"real_ac_mul", real_ac_mul, -2, {1, 0}, {-2, -0.0}},
        {"real_ac_mul", real_ac_mul, 2, {inf, 1}, {inf, 2}},     // ac_mul would give (inf, NaN)
        {"real_ac_div", real_ac_div, 2, {1, 1}, {1, -1}},
        {"real_ac_div", real_ac_div, 1, {1e200, 0}, {0, -0.0}},  // t overflows: no scaling
        {"real_ac_div", real_ac_div, 1, {0, 0}, {qnan, qnan}},
        {"real_ac_div", real_ac_div, 1, {-0.0, 0}, {qnan, qnan}},
        {"real_ac_div", real_ac_div, 0, {2, 0}, {0, -0.0}},
    };
    for (const LeftRow &r : left) {
        SCOPED_TRACE(r.name);
        EXPECT_SAME_COMPLEX(r.f(r.a, r.y), r.want);
    }

    struct RightRow {
        const char *name;
        RealRight f;
        ac_complex x;
        double b;
        ac_complex want;
    };
    const RightRow right[] = {
        {"ac_real_add", ac_real_add, {3, -0.0}, 1, {4, -0.0}},
        {"ac_real_sub", ac_real_sub, {3, 4}, 1, {2, 4}},
        {"ac_real_sub", ac_real_sub, {3, -0.0}, 3, {0, -0.0}},
        {"ac_real_mul", ac_real_mul, {inf, 1}, 2, {inf, 2}},
        {"ac_real_mul", ac_real_mul, {1, inf}, 0, {0, qnan}},
        {"ac_real_div", ac_real_div, {1, 2}, 2, {0.5, 1}},
        {"ac_real_div", ac_real_div, {1, 0}, 0, {inf, qnan}},     // no test for zero
        {"ac_real_div", ac_real_div, {-1, 2}, 0, {-inf, inf}},
        {"ac_real_div", ac_real_div, {1, -0.0}, -0.0, {-inf, qnan}},
        {"ac_real_div", ac_real_div, {qnan, 3}, 0, {qnan, inf}},
    };
    for (const RightRow &r : right) {
        SCOPED_TRACE(r.name);
        EXPECT_SAME_COMPLEX(r.f(r.x, r.b), r.want);
    }

    // Addition and multiplication commute across the mixes, bit for bit.
    for (const LeftRow &r : left) {
        if (r.f == real_ac_add)
            EXPECT_SAME_COMPLEX(ac_real_add(r.y, r.a), r.want);
        if (r.f == real_ac_mul)
            EXPECT_SAME_COMPLEX(ac_real_mul(r.y, r.a), r.want);
    }
}

// One row per pair of operands with the six relations of ac_<rel>(x, y). The driver checks
// too: the mixes where x or y has imaginary part 0; conj of both operands; the orderings with
// any imaginary parts; the swapped operands with the mirrored relation.
TEST_F(AcArithmetic, Comparisons)
{
    struct Row {
        ac_complex x, y;
        int eq, neq, lt, le, gt, ge;
    };
    const Row rows[] = {
        {{0, 0}, {-0.0, 0}, 1, 0, 0, 1, 0, 1},
        {{0, -0.0}, {-0.0, 0}, 1, 0, 0, 1, 0, 1},
        {{1, 2}, {1, 2}, 1, 0, 0, 1, 0, 1},
        {{1, 2}, {1, 3}, 0, 1, 0, 1, 0, 1},
        {{1, 100}, {2, -100}, 0, 1, 1, 1, 0, 0},
        {{1, qnan}, {2, 0}, 0, 1, 1, 1, 0, 0},  // imaginary parts are not ordered
        {{1, qnan}, {1, qnan}, 0, 1, 0, 1, 0, 1},
        {{qnan, 0}, {qnan, 0}, 0, 1, 0, 0, 0, 0},
        {{qnan, 0}, {1, 0}, 0, 1, 0, 0, 0, 0},
        {{1, 0}, {qnan, 0}, 0, 1, 0, 0, 0, 0},
        {{2, 0}, {2, 1e-300}, 0, 1, 0, 1, 0, 1},  // the imaginary part must be exactly 0
        {{2, -0.0}, {2, 0}, 1, 0, 0, 1, 0, 1},
        {{inf, 0}, {inf, 0}, 1, 0, 0, 1, 0, 1},
        {{-inf, 0}, {inf, 0}, 0, 1, 1, 1, 0, 0},
        {{0x1p-1074, 0}, {0, 0}, 0, 1, 0, 0, 1, 1},
        {{-1e300, inf}, {-1e301, -inf}, 0, 1, 0, 0, 1, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "x = (" << r.x.re << ", " << r.x.im << "), y = (" << r.y.re << ", "
                                        << r.y.im << ")");
        auto check_all = [&](ac_complex x, ac_complex y, bool equality_too) {
            if (equality_too) {
                EXPECT_EQ(ac_eq(x, y), r.eq);
                EXPECT_EQ(ac_neq(x, y), r.neq);
                EXPECT_EQ(ac_eq(y, x), r.eq);
            }
            EXPECT_EQ(ac_lt(x, y), r.lt);
            EXPECT_EQ(ac_le(x, y), r.le);
            EXPECT_EQ(ac_gt(x, y), r.gt);
            EXPECT_EQ(ac_ge(x, y), r.ge);
            EXPECT_EQ(ac_gt(y, x), r.lt);
            EXPECT_EQ(ac_ge(y, x), r.le);
            if (x.im == 0.0) {
                if (equality_too) {
                    EXPECT_EQ(real_ac_eq(x.re, y), r.eq);
                    EXPECT_EQ(real_ac_neq(x.re, y), r.neq);
                }
                EXPECT_EQ(real_ac_lt(x.re, y), r.lt);
                EXPECT_EQ(real_ac_le(x.re, y), r.le);
                EXPECT_EQ(real_ac_gt(x.re, y), r.gt);
                EXPECT_EQ(real_ac_ge(x.re, y), r.ge);
            }
            if (y.im == 0.0) {
                if (equality_too) {
                    EXPECT_EQ(ac_real_eq(x, y.re), r.eq);
                    EXPECT_EQ(ac_real_neq(x, y.re), r.neq);
                }
                EXPECT_EQ(ac_real_lt(x, y.re), r.lt);
                EXPECT_EQ(ac_real_le(x, y.re), r.le);
                EXPECT_EQ(ac_real_gt(x, y.re), r.gt);
                EXPECT_EQ(ac_real_ge(x, y.re), r.ge);
            }
        };
        check_all(r.x, r.y, true);
        check_all(conj(r.x), conj(r.y), true);
        for (double im : ignored_imaginary_parts)
            check_all({r.x.re, im}, {r.y.re, -im}, false);
    }
    // The real operand of a mixed ordering against a NaN real part, in every mix.
    for (double a : {0.0, -inf, inf, qnan}) {
        EXPECT_EQ(real_ac_lt(a, {qnan, 0}) | real_ac_le(a, {qnan, 0}) | real_ac_gt(a, {qnan, 0}) | real_ac_ge(a, {qnan, 0}), 0);
        EXPECT_EQ(ac_real_lt({qnan, 0}, a) | ac_real_le({qnan, 0}, a) | ac_real_gt({qnan, 0}, a) | ac_real_ge({qnan, 0}, a), 0);
        EXPECT_EQ(real_ac_lt(qnan, {a, 0}) | ac_real_ge({a, 0}, qnan), 0);
    }
}

TEST_F(AcArithmetic, PhysicalValues)
{
    const Messages div0 = {"Divide by 0 error"};
    struct Row {
        const char *name;
        int64_t (*f)(int64_t, ac_complex);
        int64_t p;
        double y_re;
        int64_t want;
        Messages messages;
    };
    const Row rows[] = {
        {"phys_ac_mul", phys_ac_mul, 10, 2.5, 25, {}},
        {"phys_ac_mul", phys_ac_mul, 10, -0.25, -3, {}},                 // floor(-2.5)
        {"phys_ac_mul", phys_ac_mul, 3, 0.1, 0, {}},                     // 0.30000000000000004
        {"phys_ac_mul", phys_ac_mul, -3, 0.1, -1, {}},
        {"phys_ac_mul", phys_ac_mul, 0, -1.0, 0, {}},                    // -0 converts to 0
        {"phys_ac_mul", phys_ac_mul, (1LL << 53) + 1, 1.0, 1LL << 53, {}},  // p is rounded to double
        {"phys_ac_mul", phys_ac_mul, 1, 0x1p63 - 1024, INT64_MAX - 1023, {}},  // the largest in range
        {"phys_ac_mul", phys_ac_mul, 1, -0x1p63, INT64_MIN, {}},         // in range, exactly
        {"phys_ac_mul", phys_ac_mul, INT64_MAX, 1.0, INT64_MIN, {}},     // 2^63 is out of range
        {"phys_ac_mul", phys_ac_mul, 1, 9.3e18, INT64_MIN, {}},
        {"phys_ac_mul", phys_ac_mul, 1, -9.3e18, INT64_MIN, {}},
        {"phys_ac_mul", phys_ac_mul, 3, inf, INT64_MIN, {}},
        {"phys_ac_mul", phys_ac_mul, -3, inf, INT64_MIN, {}},
        {"phys_ac_mul", phys_ac_mul, 0, inf, INT64_MIN, {}},             // NaN
        {"phys_ac_mul", phys_ac_mul, 5, qnan, INT64_MIN, {}},
        {"phys_ac_mul", phys_ac_mul, 5, 0.0, 0, {}},                     // no test for zero
        {"phys_ac_div", phys_ac_div, 7, 2, 3, {}},
        {"phys_ac_div", phys_ac_div, -7, 2, -4, {}},
        {"phys_ac_div", phys_ac_div, 1, 3, 0, {}},
        {"phys_ac_div", phys_ac_div, -1, 3, -1, {}},
        {"phys_ac_div", phys_ac_div, 5, 0.0, INT64_MIN, div0},
        {"phys_ac_div", phys_ac_div, -5, -0.0, INT64_MIN, div0},
        {"phys_ac_div", phys_ac_div, 0, 0.0, INT64_MIN, div0},            // 0/0 is NaN
        {"phys_ac_div", phys_ac_div, 5, qnan, INT64_MIN, {}},              // a NaN is not zero
        {"phys_ac_div", phys_ac_div, 5, inf, 0, {}},
        {"phys_ac_div", phys_ac_div, -5, inf, 0, {}},                     // floor(-0) converts to 0
        {"phys_ac_div", phys_ac_div, 1, 1e-300, INT64_MIN, {}},
        {"phys_ac_div", phys_ac_div, INT64_MIN, -1.0, INT64_MIN, {}},     // 2^63 is out of range
        {"phys_ac_div", phys_ac_div, INT64_MIN, 2.0, -(1LL << 62), {}},
    };
    for (const Row &r : rows) {
        // The imaginary part is never read.
        for (double im : ignored_imaginary_parts) {
            SCOPED_TRACE(testing::Message() << r.name << "(" << r.p << ", (" << r.y_re << ", " << im << "))");
            EXPECT_EQ(r.f(r.p, {r.y_re, im}), r.want);
            EXPECT_EQ(take_messages(), r.messages);
        }
    }
}

TEST_F(AcArithmetic, TransferFunctionAccessor)
{
    fake::AcHost &host = fake::ac_host();

    // The host writes nothing: z comes back unchanged, bit for bit.
    EXPECT_SAME_COMPLEX(sim_ztf_get_ac_quor_numden(0xdeadbeefu, {-0.0, qnan}), (ac_complex{-0.0, qnan}));
    ASSERT_EQ(host.accessor_calls().size(), 1u);
    const fake::AccessorCall call = host.accessor_calls()[0];
    EXPECT_EQ(call.key, 0xdeadbeefu);
    EXPECT_EQ(call.im, call.re + 1) << "the addresses of one copy's re and im";
    EXPECT_SAME_DOUBLE(call.re_seen, -0.0);
    EXPECT_SAME_DOUBLE(call.im_seen, qnan);

    struct Row {
        std::optional<double> write_re, write_im;
        ac_complex z, want;
    };
    const Row rows[] = {
        {2.5, -1.0, {1, 2}, {2.5, -1.0}},
        {inf, std::nullopt, {1, 2}, {inf, 2}},
        {std::nullopt, -0.0, {1, 2}, {1, -0.0}},
    };
    for (const Row &r : rows) {
        host.reset();
        host.write_re = r.write_re;
        host.write_im = r.write_im;
        EXPECT_SAME_COMPLEX(sim_ztf_get_ac_quor_numden(7u, r.z), r.want);
        ASSERT_EQ(host.accessor_calls().size(), 1u);
        EXPECT_EQ(host.accessor_calls()[0].key, 7u);
        EXPECT_SAME_DOUBLE(host.accessor_calls()[0].re_seen, r.z.re);
        EXPECT_SAME_DOUBLE(host.accessor_calls()[0].im_seen, r.z.im);
    }
    host.reset();
}

}  // namespace
