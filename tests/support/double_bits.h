// Exact comparison of doubles for tests: bit for bit, except that every NaN equals every NaN.
// +0 and -0 differ. Failures print both values with %a.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fake {

inline bool same_double(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

inline std::string hex(double x)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%a", x);
    return buf;
}

inline testing::AssertionResult SameDouble(const char *actual_expr, const char *expected_expr, double actual,
                                           double expected)
{
    if (same_double(actual, expected))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual_expr << " is " << hex(actual) << " (" << actual << "), expected "
                                       << expected_expr << " = " << hex(expected) << " (" << expected << ")";
}

// x and the doubles up to `ulps` steps on each side of it.
inline std::vector<double> around(double x, int ulps = 2)
{
    std::vector<double> v = {x};
    double up = x, down = x;
    for (int i = 0; i < ulps; ++i) {
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
        v.push_back(up);
        v.push_back(down);
    }
    return v;
}

}  // namespace fake

#define EXPECT_SAME_DOUBLE(actual, expected) EXPECT_PRED_FORMAT2(::fake::SameDouble, actual, expected)
#define ASSERT_SAME_DOUBLE(actual, expected) ASSERT_PRED_FORMAT2(::fake::SameDouble, actual, expected)
