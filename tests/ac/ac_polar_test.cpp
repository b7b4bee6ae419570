// Modulus, roots, exponential and logarithms. Rows marked kConj are run on conj z too, which
// must give the conjugate result bit for bit; the modulus rows are run with every sign of
// both parts.
#include <cmath>
#include <random>

#include "ac/ac_internal.h"
#include "tests/ac/ac_table.h"

namespace {

using namespace actable;

constexpr double pi = 3.141592653589793;
constexpr double C = 2.35385266837002e17;  // the continuation's value at 40
const Messages log_nul = {"Nul parameter in function LOG()"};

class AcPolar : public ::testing::Test {
protected:
    void SetUp() override { fake::ac_host().reset(); }
};

TEST_F(AcPolar, Module)
{
    struct Row {
        double re, im, want;
    };
    const Row rows[] = {
        {3, 4, 5},
        {-2e150, 0, 2e150},
        {0, -1e300, 1e300},
        {1e200, 1e200, 1e200 * std::sqrt(2.0)},  // t = im/re = 1
        {2e150, 1e151, 2e150 * std::sqrt(26.0)},  // re is tested first: t = 5
        // t^2 overflows from |im/re| > 2^512 on (re = 2e150: above im = 0x1.38d352e5096aep+1011):
        // im is factored out instead, where the formula would give inf
        {2e150, 0x1.38d352e5096aep+1011, 2e150 * std::sqrt(0x1.38d352e5096aep+1011 / 2e150 * (0x1.38d352e5096aep+1011 / 2e150) + 1)},
        {2e150, 0x1.38d352e5096afp+1011, 0x1.38d352e5096afp+1011},
        {1.5e150, 0x1.fffffffffffffp+1023, 0x1.fffffffffffffp+1023},
        {1e300, 0x1.fffffffffffffp+1023, 0x1.fffffffffffffp+1023},
        {1e150, 1e150, std::sqrt(1e150 * 1e150 + 1e150 * 1e150)},  // strict: squares, not 1e150 sqrt 2
        // re^2 + im^2 < 2^-1022: the parts scaled by 2^600, the root by 2^-600. At 2^-511 the
        // sum is 2^-1022 and the formula stands.
        {0x1p-511, 0, 0x1p-511},
        {0x1.fffffffffffffp-512, 0, 0x1.fffffffffffffp-512},
        {0x1p-1074, 0x1p-1074, 0x1p-1074},
        {1e-200, 1e-200, 1e-200 * std::sqrt(2.0)},
        {0, 1e-320, 1e-320},
        {0x1p-1074, 0, 0x1p-1074},
        {1e-151, 1e-200, 1e-151},
        {0, 0, 0},
        {inf, 1, inf},
        {1, inf, inf},
        {inf, inf, qnan},  // t = inf/inf
        {qnan, 1, qnan},
        {1e300, qnan, qnan},
        {1e-160, qnan, qnan},
    };
    for (const Row &r : rows)
        for (double sre : {1.0, -1.0})
            for (double sim : {1.0, -1.0}) {
                SCOPED_TRACE(testing::Message() << "|(" << sre * r.re << ", " << sim * r.im << ")|");
                EXPECT_SAME_DOUBLE(ac_module(sre * r.re, sim * r.im), r.want);
            }
}

// Wherever re^2 + im^2 is a normal double the formula's bits stand, below 1e-150 too; below
// 2^-1022 the result is the formula's on the parts scaled by 2^600, scaled back.
TEST_F(AcPolar, ModuleRepairsOnlyBelowTheNormalSum)
{
    std::mt19937_64 g(31);
    auto part = [&g](int lo, int hi) {
        const int e = lo + static_cast<int>(g() % static_cast<uint64_t>(hi - lo + 1));
        return std::ldexp(1.0 + static_cast<double>(g() >> 12) * 0x1p-52, e);
    };
    for (int i = 0; i < 2000; ++i) {
        const double re = part(-511, -499), im = part(-600, -499);
        SCOPED_TRACE(testing::Message() << "|(" << re << ", " << im << ")|");
        EXPECT_SAME_DOUBLE(ac_module(re, im), std::sqrt(re * re + im * im));
        const double tre = part(-1074, -512), tim = part(-1074, -512);
        const double scaled = ac_module(tre * 0x1p600, tim * 0x1p600);
        if (scaled >= 0x1p-422)  // the result is normal: the scaling back is exact
            EXPECT_SAME_DOUBLE(ac_module(tre, tim), scaled * 0x1p-600);
    }
}

enum Expand : unsigned { kConj = 1 };

struct Row {
    const char *name;
    ac_complex (*f)(ac_complex);
    ac_complex z, want;
    unsigned expand;
    Messages messages;
};

void expect_rows(std::initializer_list<Row> rows)
{
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.name << "(" << r.z.re << ", " << r.z.im << ")");
        EXPECT_SAME_COMPLEX(r.f(r.z), r.want);
        EXPECT_EQ(take_messages(), r.messages);
        if (r.expand & kConj) {
            SCOPED_TRACE("conj z");
            EXPECT_SAME_COMPLEX(r.f(conj(r.z)), conj(r.want));
            EXPECT_EQ(take_messages(), r.messages);
        }
    }
}

TEST_F(AcPolar, Roots)
{
    expect_rows({
        {"ac_sqrt", ac_sqrt, {0.0, 0.0}, {0.0, 0.0}, 0, {}},
        {"ac_sqrt", ac_sqrt, {-0.0, -0.0}, {0.0, 0.0}, 0, {}},  // positive zeros, no library call
        {"ac_sqrt", ac_sqrt, {0.0, -0.0}, {0.0, 0.0}, 0, {}},
        {"ac_sqrt", ac_sqrt, {-4, 0.0}, {1.2246467991473532e-16, 2.0}, kConj},  // cos(pi/2) 2
        {"ac_sqrt", ac_sqrt, {3, 4}, {2, 1}, kConj},
        {"ac_sqrt", ac_sqrt, {4, 0.0}, {2, 0.0}, kConj},
        {"ac_sqrt", ac_sqrt, {1e-300, 0.0}, {std::sqrt(1e-300), 0.0}, kConj},  // |z| does not underflow
        {"ac_sqrt", ac_sqrt, {inf, 0.0}, {inf, qnan}, 0},  // sin(0) inf
        {"ac_sqrt", ac_sqrt, {qnan, 0.0}, {qnan, qnan}, 0},
        {"ac_cbrt", ac_cbrt, {0.0, 0.0}, {0.0, 0.0}, 0, {}},
        {"ac_cbrt", ac_cbrt, {-0.0, -0.0}, {0.0, 0.0}, 0, {}},
        {"ac_cbrt", ac_cbrt, {-8, 0.0}, {1.0000000000000002, 1.7320508075688772}, kConj},  // principal
        {"ac_cbrt", ac_cbrt, {8, 0.0}, {2, 0.0}, kConj},
        {"ac_cbrt", ac_cbrt, {0.0, qnan}, {qnan, qnan}, 0},
    });
}

TEST_F(AcPolar, RealExponential)
{
    struct RealRow {
        double x, want;
    };
    const RealRow rows[] = {
        {40.0, 2.3538526683702e17},  // the library's exp(40), not C
        {std::nextafter(40.0, 50.0), C + 1664.0},  // 2^-47 C + C: the line starts from C
        {41.0, 4.70770533674004e17},  // 2C
        {43.0, 9.41541067348008e17},  // 4C
        {1000.0, 2.262052414303589e20},  // 960 C + C, finite
        {7e290, 1.647696867859014e308},
        {1e300, inf},
        {inf, inf},
        {0.0, 1.0},
        {-745.0, 0x1p-1074},
        {-inf, 0.0},
        {qnan, qnan},
    };
    for (const RealRow &r : rows) {
        SCOPED_TRACE(testing::Message() << "math_real_exp(" << r.x << ")");
        EXPECT_SAME_DOUBLE(math_real_exp(r.x), r.want);
    }
    EXPECT_LT(math_real_exp(std::nextafter(40.0, 50.0)), math_real_exp(40.0)) << "C lies below exp(40)";
}

TEST_F(AcPolar, Exponential)
{
    expect_rows({
        {"ac_exp", ac_exp, {0.0, pi}, {-1.0, 1.2246467991473532e-16}, kConj},
        {"ac_exp", ac_exp, {41, 0.0}, {4.70770533674004e17, 0.0}, kConj},
        {"ac_exp", ac_exp, {0.0, 0.0}, {1.0, 0.0}, kConj},
        {"ac_exp", ac_exp, {1000, 0.0}, {2.262052414303589e20, 0.0}, kConj},  // linear above 40
        {"ac_exp", ac_exp, {-inf, 1}, {0.0, 0.0}, kConj},
        {"ac_exp", ac_exp, {qnan, 0.0}, {qnan, qnan}, 0},
        {"ac_exp", ac_exp, {0.0, inf}, {qnan, qnan}, 0},
    });
}

TEST_F(AcPolar, NaturalLogarithm)
{
    expect_rows({
        {"ac_log_n", ac_log_n, {0.0, 0.0}, {-inf, 0.0}, kConj, log_nul},
        {"ac_log_n", ac_log_n, {-0.0, 0.0}, {-inf, pi}, kConj, log_nul},
        {"ac_log_n", ac_log_n, {-1, 0.0}, {0.0, pi}, kConj},
        {"ac_log_n", ac_log_n, {1, 0.0}, {0.0, 0.0}, kConj},
        {"ac_log_n", ac_log_n, {0.0, 1}, {0.0, pi / 2}, kConj},
        {"ac_log_n", ac_log_n, {qnan, 0.0}, {qnan, qnan}, 0},
        {"ac_log_n", ac_log_n, {0.0, qnan}, {qnan, qnan}, 0},
        {"ac_log_n", ac_log_n, {qnan, qnan}, {qnan, qnan}, 0},
        {"ac_log_n", ac_log_n, {inf, 0.0}, {inf, 0.0}, kConj},
    });
    // |z| below 1e-150 does not underflow to 0 (and log|z| to -inf).
    const ac_complex tiny = ac_log_n({1e-200, 1e-200});
    EXPECT_DOUBLE_EQ(tiny.re, std::log(1e-200) + 0.5 * std::log(2.0));
    EXPECT_DOUBLE_EQ(tiny.im, pi / 4);
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(AcPolar, LogarithmToABase)
{
    struct BaseRow {
        ac_complex z;
        double base;
        ac_complex want;
        Messages messages;
    };
    const BaseRow rows[] = {
        {{100, 0.0}, 10, {1.9999999999999998, 0.0}, {}},  // the product with 1/log(10)
        {{8, 0.0}, 2, {2.9999999999999996, 0.0}, {}},
        {{1, 0.0}, 10, {0.0, 0.0}, {}},
        {{0.0, 0.0}, 10, {-inf, 0.0}, log_nul},
        {{0.0, 0.0}, 0.0, {qnan, -0.0}, log_nul},           // reported once, not twice; k = -0
        {{0.0, 0.0}, -0.0, {qnan, -0.0}, log_nul},
        {{5, 0.0}, 0.0, {-0.0, -0.0}, log_nul},             // log 5 and arg 5, times -0
        {{-5, 0.0}, 0.0, {-0.0, -0.0}, log_nul},            // pi times -0
        {{0.0, 0.0}, 1, {-inf, qnan}, log_nul},             // k = inf: 0 inf is NaN
        {{5, 0.0}, 1, {inf, qnan}, {}},                     // base 1 is not reported
        {{5, 0.0}, -2, {qnan, qnan}, {}},                   // nor a negative base
        {{5, 0.0}, qnan, {qnan, qnan}, {}},
        {{qnan, 0.0}, 10, {qnan, qnan}, {}},
    };
    for (const BaseRow &r : rows) {
        SCOPED_TRACE(testing::Message() << "ac_log_base((" << r.z.re << ", " << r.z.im << "), " << r.base << ")");
        EXPECT_SAME_COMPLEX(ac_log_base(r.z, r.base), r.want);
        EXPECT_EQ(take_messages(), r.messages);
    }
}

}  // namespace
