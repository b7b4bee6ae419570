// Real-part functions: each row is run with every imaginary part of ignored_imaginary_parts
// in each operand, and every complex result must have imaginary part +0.
#include <cmath>

#include "tests/ac/ac_table.h"

namespace {

using namespace actable;

// The fake host is shared by the whole process and keeps every message until it is reset, so each
// test starts from an empty log. Without the reset, a message left by an earlier test would fail
// the checks on take_messages here.
class AcRealPart : public ::testing::Test {
protected:
    void SetUp() override { fake::ac_host().reset(); }
};

TEST_F(AcRealPart, OneOperand)
{
    // The largest double under one half, 0.5 - 2^-54. Adding 0.5 gives 1 - 2^-54, midway between
    // two doubles, and ties-to-even picks 1.0, so ac_round is expected to give 1.
    const double below_half = std::nextafter(0.5, 0.0);
    struct Row {
        const char *name;
        ac_complex (*f)(ac_complex);
        double x, want;
    };
    // Signs of zero matter in the want column: ac_trunc takes -0.5 to -0.0 but -0.0 to +0, and
    // ac_sign gives +0 for both zeros. A NaN is neither zero nor positive to ac_sign and yields
    // -1.
    const Row rows[] = {
        {"ac_abs", ac_abs, -3, 3},          {"ac_abs", ac_abs, -0.0, 0.0},
        {"ac_abs", ac_abs, -inf, inf},      {"ac_abs", ac_abs, qnan, qnan},
        {"ac_sign", ac_sign, 0.0, 0.0},     {"ac_sign", ac_sign, -0.0, 0.0},
        {"ac_sign", ac_sign, 1e-300, 1},    {"ac_sign", ac_sign, 0x1p-1074, 1},
        {"ac_sign", ac_sign, -inf, -1},     {"ac_sign", ac_sign, qnan, -1},
        {"ac_sign", ac_sign, inf, 1},       {"ac_sign", ac_sign, -2.5, -1},
        {"ac_ceil", ac_ceil, -0.5, -0.0},   {"ac_ceil", ac_ceil, 0.5, 1},
        {"ac_ceil", ac_ceil, -0.0, -0.0},   {"ac_ceil", ac_ceil, qnan, qnan},
        {"ac_ceil", ac_ceil, -inf, -inf},   {"ac_ceil", ac_ceil, 1e300, 1e300},
        {"ac_floor", ac_floor, -0.5, -1},   {"ac_floor", ac_floor, 0.5, 0.0},
        {"ac_floor", ac_floor, -0.0, -0.0}, {"ac_floor", ac_floor, inf, inf},
        {"ac_round", ac_round, 2.5, 3},     {"ac_round", ac_round, -2.5, -3},
        {"ac_round", ac_round, 0.5, 1},     {"ac_round", ac_round, -0.5, -1},
        {"ac_round", ac_round, 1.4, 1},     {"ac_round", ac_round, -1.4, -1},
        {"ac_round", ac_round, 0.0, -0.0},  // ceil(-0.5)
        {"ac_round", ac_round, -0.0, -0.0},
        {"ac_round", ac_round, below_half, 1},  // the sum rounds to 1.0 before floor
        {"ac_round", ac_round, -below_half, -1},
        {"ac_round", ac_round, 0x1p-1074, 0.0},
        {"ac_round", ac_round, qnan, qnan}, {"ac_round", ac_round, -inf, -inf},
        {"ac_trunc", ac_trunc, 2.7, 2},     {"ac_trunc", ac_trunc, -2.7, -2},
        {"ac_trunc", ac_trunc, -0.5, -0.0}, {"ac_trunc", ac_trunc, -0.0, 0.0},
        {"ac_trunc", ac_trunc, 0.0, 0.0},   {"ac_trunc", ac_trunc, qnan, qnan},
        {"ac_trunc", ac_trunc, inf, inf},   {"ac_trunc", ac_trunc, -inf, -inf},
    };
    for (const Row &r : rows)
        for (double im : ignored_imaginary_parts) {
            SCOPED_TRACE(testing::Message() << r.name << "(" << r.x << ", " << im << ")");
            // The parentheses around the expected value are required, because the preprocessor
            // would otherwise split the macro argument at the comma inside the braces.
            EXPECT_SAME_COMPLEX(r.f({r.x, im}), (ac_complex{r.want, 0.0}));
        }
    // Nothing empties the log inside the loops, so this one check covers every call above.
    EXPECT_TRUE(take_messages().empty());
}

TEST_F(AcRealPart, Remainder)
{
    const Messages undefined = {"MOD(X, 0.0) is undefined"};
    struct Row {
        double x, y, want;
        Messages messages;
    };
    // The quotient is floored, so a non-zero remainder takes the sign of Y: for -7 and 3,
    // floor(-2.33) = -3 and -7 + 9 = 2; for 7 and -3, 7 - 9 = -2. An infinite Y gives NaN through
    // 0 * inf.
    const Row rows[] = {
        {7, 3, 1, {}},       {-7, 3, 2, {}},     {7, -3, -2, {}},   {-7, -3, -1, {}},
        {5.5, 2, 1.5, {}},   {-5.5, 2, 0.5, {}}, {6, 3, 0, {}},     {-6, 3, 0, {}},
        {6, -3, 0.0, {}},    {-6, -3, 0.0, {}},  {-0.0, 3, -0.0, {}}, {0.0, -3, 0.0, {}},
        {1, 1e300, 1, {}},   {-1, 1e300, 1e300, {}},  // X - Y floor(X/Y) rounds to Y itself
        {5, 0.0, qnan, undefined},  {5, -0.0, qnan, undefined}, {0.0, 0.0, qnan, undefined},
        {-5, 0.0, qnan, undefined}, {qnan, 0.0, qnan, undefined},
        {5, qnan, qnan, {}}, {5, inf, qnan, {}}, {inf, 3, qnan, {}}, {-inf, -inf, qnan, {}},
        {qnan, 3, qnan, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "mod(" << r.x << ", " << r.y << ")");
        EXPECT_SAME_DOUBLE(real_mod(r.x, r.y), r.want);
        // Taking the messages also clears them, so the ac_mod calls below are each compared with
        // their own report only.
        EXPECT_EQ(take_messages(), r.messages);
        for (double im : ignored_imaginary_parts) {
            // Rows with Y = 0 must still report when the imaginary part is non-zero, since the
            // zero test looks at the real part alone.
            EXPECT_SAME_COMPLEX(ac_mod({r.x, im}, {r.y, -im}), (ac_complex{r.want, 0.0}));
            EXPECT_EQ(take_messages(), r.messages);
        }
    }
}

// min and max of L and R: strict and ordered, so a tie or a NaN gives R.
TEST_F(AcRealPart, Extrema)
{
    struct Row {
        double l, r, min, max;
    };
    // Operand order is part of the contract, so C's fmin and fmax cannot stand in: for 3 and NaN
    // they return 3, where this table wants NaN.
    const Row rows[] = {
        {1, 2, 1, 2},          {2, 1, 1, 2},          {0.0, -0.0, -0.0, -0.0}, {-0.0, 0.0, 0.0, 0.0},
        {qnan, 3, 3, 3},       {3, qnan, qnan, qnan}, {2, 2, 2, 2},            {-inf, inf, -inf, inf},
        {qnan, qnan, qnan, qnan},
    };
    for (const Row &r : rows)
        for (double im : ignored_imaginary_parts) {
            SCOPED_TRACE(testing::Message() << "L = " << r.l << ", R = " << r.r << ", im " << im);
            const ac_complex x = {r.l, im}, y = {r.r, -im};
            EXPECT_SAME_COMPLEX(ac_fmin(x, y), (ac_complex{r.min, 0.0}));
            // The mixed forms take one operand as a plain double and must agree with the
            // all-complex form on every row.
            EXPECT_SAME_COMPLEX(real_ac_fmin(r.l, y), (ac_complex{r.min, 0.0}));
            EXPECT_SAME_COMPLEX(ac_real_fmin(x, r.r), (ac_complex{r.min, 0.0}));
            EXPECT_SAME_COMPLEX(ac_fmax(x, y), (ac_complex{r.max, 0.0}));
            EXPECT_SAME_COMPLEX(real_ac_fmax(r.l, y), (ac_complex{r.max, 0.0}));
            EXPECT_SAME_COMPLEX(ac_real_fmax(x, r.r), (ac_complex{r.max, 0.0}));
        }
    EXPECT_TRUE(take_messages().empty());
}

}  // namespace
