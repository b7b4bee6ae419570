// Times as text: durations read from the command line (units in any case, the 64-bit
// limit told apart from bad syntax) and times printed as exact, readable decimals.
#include "common/sim_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using simhost::format_duration_fs;
using simhost::format_steps;
using simhost::parse_duration_fs;

TEST(SimTime, FormatsTimesAsExactDecimalsInTheLargestUnitNotAboveThem)
{
    const struct {
        int64_t fs;
        const char *text;
    } cases[] = {
        {0, "0 fs"},
        {999, "999 fs"},
        {1000, "1 ps"},
        {1500, "1.5 ps"},
        {323000000, "323 ns"},
        {13601624000000, "13.601624 ms"},
        {116311337258, "116.311337258 us"},  // never the raw 116311337258 fs
        {1000000000000000, "1 sec"},
        {1500000000000000000, "1500 sec"},
        {std::numeric_limits<int64_t>::max(), "9223.372036854775807 sec"},
        {-1500, "-1.5 ps"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_duration_fs(c.fs), c.text) << c.fs;
    // Beyond 64 bits of femtoseconds, still exact.
    EXPECT_EQ(format_steps(std::numeric_limits<int64_t>::max(), 100), "922337.2036854775807 sec");
    EXPECT_EQ(format_steps(7, 10000), "70 ps");
}

TEST(SimTime, ReadsUnitsInAnyCaseAndTellsTheRangeApartFromBadSyntax)
{
    const struct {
        const char *text;
        std::optional<int64_t> fs;
        bool too_large;
    } cases[] = {
        {"10 ns", 10000000, false},
        {"10 NS", 10000000, false},
        {"5Sec", 5000000000000000, false},
        {" 1 Us ", 1000000000, false},
        {"9223 sec", 9223000000000000000, false},
        {"9224 sec", std::nullopt, true},
        {"99999999999999999999 fs", std::nullopt, true},
        {"10 nsec", std::nullopt, false},
        {"ns", std::nullopt, false},
        {"-1 ns", std::nullopt, false},
        {"1.5 ns", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto &c : cases) {
        bool too_large = !c.too_large;
        EXPECT_EQ(parse_duration_fs(c.text, &too_large), c.fs) << c.text;
        EXPECT_EQ(too_large, c.too_large) << c.text;
    }
}
