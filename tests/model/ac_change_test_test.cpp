// The change test over complex values, directly and through ac_code_suprgs.
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "model/pin_delay.h"
#include "tests/support/ac_host_fake.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Row {
    ac_complex a, b, c;
    int32_t result;
};

void expect_rows(const std::vector<Row> &rows)
{
    fake::ac_host().reset();
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "a = (" << r.a.re << ", " << r.a.im << "), b = (" << r.b.re << ", "
                                        << r.b.im << "), c = (" << r.c.re << ", " << r.c.im << ")");
        EXPECT_EQ(ac_exec_subprg__0(r.a, r.b, r.c), r.result);
        EXPECT_EQ(ac_code_suprgs[0](r.a, r.b, r.c), r.result);
    }
    EXPECT_TRUE(fake::ac_host().messages().empty()) << "the change test reports nothing";
}

TEST(AcChangeTest, Table)
{
    expect_rows({
        {{1, 2}, {1, 2}, {0, 0}, 1},
        {{1, 2}, {1, 2}, {nan, nan}, 1},     // equal: c is not looked at
        {{1, 2}, {1, 3}, {0.5, 0}, 1},       // re(a - b) = 0 < 0.5
        {{3, 0}, {1, 0}, {2, 0}, 0},         // 2 is not below 2
        {{1, 2}, {1, 3}, {0, 0}, 0},         // unequal, yet 0 is not below 0
        {{nan, 0}, {nan, 0}, {1, 0}, 0},     // NaN equals nothing; re(a - b) is NaN
        {{1, nan}, {1, nan}, {1, 0}, 1},     // unequal, re(a - b) = 0 < 1: the NaN is not ordered
        {{1, nan}, {1, nan}, {0, 0}, 0},
        {{0.0, -0.0}, {-0.0, 0.0}, {-1, 0}, 1},  // +0 equals -0 in both parts
        {{inf, -inf}, {inf, -inf}, {nan, 0}, 1},
        {{inf, 0}, {inf, 1}, {1, 0}, 0},     // inf - inf = NaN is below nothing
        {{-inf, 0}, {inf, 0}, {0, 0}, 1},    // -inf < 0
        {{inf, 0}, {-inf, 0}, {inf, 0}, 0},  // inf is not below inf
        {{2, 0}, {3, 0}, {-inf, 5}, 0},      // -1 is not below -inf
        {{2, 7}, {3, 9}, {0, -inf}, 1},      // c's imaginary part is not read
        {{1e308, 0}, {-1e308, 1}, {inf, 0}, 0},  // the difference overflows to inf
    });
}

// With zero imaginary parts the AC test agrees with the real one, whose c > a - b is
// d < c with d = a - b.
TEST(AcChangeTest, AgreesWithTheRealTestOnRealOperands)
{
    const double values[] = {0.0, -0.0, 1.0, -1.0, 2.0, 5.0, 1e308, -1e308, 0x1p-1074, inf, -inf, nan};
    std::vector<Row> rows;
    for (double a : values)
        for (double b : values)
            for (double c : values)
                rows.push_back({{a, 0.0}, {b, 0.0}, {c, 0.0}, exec_subprg__0(a, b, c, 0)});
    expect_rows(rows);
}

}  // namespace
