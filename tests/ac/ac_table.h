// Helpers for the runtime's edge-case tables: bitwise comparison of complex results, the
// messages one call reports, the operand transformations that rows are expanded with, and
// tables of whole calls (Case).
#pragma once

#include <functional>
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
// The doubles nearest pi, pi/2 and pi/4, and sinh(50) = cosh(50) as doubles
// (2.592352764293536e21), where the hyperbolic clamp saturates.
inline constexpr double pi = 0x1.921fb54442d18p+1;
inline constexpr double pio2 = 0x1.921fb54442d18p+0;
inline constexpr double pio4 = 0x1.921fb54442d18p-1;
inline constexpr double sinh50 = 0x1.19103e4080b45p+71;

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

// The runtime's messages, written out here rather than taken from its table.
inline const std::string kLogNul = "Nul parameter in function LOG()";
inline const std::string kPowZeroBase = "X = 0.0 and Y <= 0.0 in function X**Y";
inline const std::string kPowNegativeBase = "X < 0.0 and Y non integer in function X**Y";
inline const std::string kPowNul = "Nul parameters in function X**Y";
inline const std::string kPowNonPositive = "X <= 0.0 in function X**Y";

inline bool same(ac_complex a, ac_complex b)
{
    return fake::same_double(a.re, b.re) && fake::same_double(a.im, b.im);
}

inline std::string show(ac_complex z)
{
    return "(" + fake::hex(z.re) + ", " + fake::hex(z.im) + ")";
}

// One call as a table row: run on a freshly reset fake host, its result compared part by
// part by bit pattern and its messages in order.
//
//   expect_cases({
//       {AC_CALL(ac_ath({-1.0, 0.0})), {-inf, 0.0}, {kLogNul}},
//       {AC_REAL_CALL(real_pow(-2.0, 3.0)), {-8.0, 0.0}, {}},  // a double, as (value, +0)
//   });
struct Case {
    const char *call; // as written, for failure messages
    std::function<ac_complex()> run;
    ac_complex want;
    Messages messages;
};

#define AC_CALL(...) #__VA_ARGS__, [] { return (__VA_ARGS__); }
#define AC_REAL_CALL(...) #__VA_ARGS__, [] { return ac_complex{(__VA_ARGS__), 0.0}; }

inline void expect_case(const Case &c)
{
    SCOPED_TRACE(c.call);
    fake::ac_host().reset();
    const ac_complex got = c.run();
    EXPECT_SAME_COMPLEX(got, c.want);
    EXPECT_EQ(take_messages(), c.messages);
}

inline void expect_cases(const std::vector<Case> &rows)
{
    for (const Case &row : rows)
        expect_case(row);
}

}  // namespace actable
