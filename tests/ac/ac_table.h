// Helpers for the runtime's edge-case tables: bitwise comparison of complex results, the
// messages one call reports, and the operand transformations that rows are expanded with.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ac/ac_functions.h"
#include "tests/support/ac_host_fake.h"
#include "tests/support/double_bits.h"

namespace actable {

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double qnan = std::numeric_limits<double>::quiet_NaN();

inline ac_complex conj(ac_complex z) { return {z.re, -z.im}; }
inline ac_complex neg(ac_complex z) { return {-z.re, -z.im}; }

// Both parts bit for bit (NaN equals NaN).
#define EXPECT_SAME_COMPLEX(actual, expected)                       \
    do {                                                            \
        const ac_complex got_ = (actual), want_ = (expected);       \
        EXPECT_SAME_DOUBLE(got_.re, want_.re) << "real part";       \
        EXPECT_SAME_DOUBLE(got_.im, want_.im) << "imaginary part";  \
    } while (0)

using Messages = std::vector<std::string>;

// The messages reported since the last call, in order; every first argument must have been 0.
inline Messages take_messages()
{
    fake::AcHost &host = fake::ac_host();
    EXPECT_EQ(host.nonzero_codes(), 0) << "ac_gcc_error_message's first argument is always 0";
    Messages m = host.messages();
    host.reset();
    return m;
}

// Imaginary parts that a function reading real parts only must not notice.
inline const double ignored_imaginary_parts[] = {0.0, -0.0, 1.0, -1e300, inf, -inf, qnan};

}  // namespace actable
