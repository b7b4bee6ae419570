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
        {"1.5 ns", 1500000, false},
        {"1 s", 1000000000000000, false},
        {"", std::nullopt, false},
    };
    for (const auto &c : cases) {
        bool too_large = !c.too_large;
        EXPECT_EQ(parse_duration_fs(c.text, &too_large), c.fs) << c.text;
        EXPECT_EQ(too_large, c.too_large) << c.text;
    }
}

// The one grammar of times: digits, an optional fraction, a unit (s for sec), exact values.
TEST(SimTime, ParsesTheOneTimeGrammarExactly)
{
    using simhost::ParsedTime;
    const struct {
        const char *text;
        ParsedTime::Status status;
        int64_t fs;
    } cases[] = {
        {"1.5 ns", ParsedTime::ok, 1500000},
        {"1.5ns", ParsedTime::ok, 1500000},
        {"\t2.25 US ", ParsedTime::ok, 2250000000},
        {"1 s", ParsedTime::ok, 1000000000000000},
        {"1 S", ParsedTime::ok, 1000000000000000},
        {"0.000000000000001 sec", ParsedTime::ok, 1},
        {"1.000000000000000000000000 fs", ParsedTime::ok, 1},   // zeros past the 18th digit
        {"9223.372036854775807 sec", ParsedTime::ok, 9223372036854775807},
        {"9223.372036854775808 sec", ParsedTime::too_large, 0},
        {"1.5 fs", ParsedTime::inexact, 0},
        {"1.0000005 ps", ParsedTime::inexact, 0},
        {"1.0000000000000000000001 sec", ParsedTime::inexact, 0},  // a digit past the 18th
        {"1. ns", ParsedTime::bad_syntax, 0},
        {".5 ns", ParsedTime::bad_syntax, 0},
        {"1.5.0 ns", ParsedTime::bad_syntax, 0},
        {"1 e3 ns", ParsedTime::bad_syntax, 0},
        {"1e3 ns", ParsedTime::bad_syntax, 0},
        {"+1 ns", ParsedTime::bad_syntax, 0},
        {"1 secs", ParsedTime::bad_syntax, 0},
        {"1 ns x", ParsedTime::bad_syntax, 0},
        {"99999999999999999999 parsec", ParsedTime::bad_syntax, 0},  // the unit first
    };
    for (const auto &c : cases) {
        const ParsedTime t = simhost::parse_time(c.text);
        EXPECT_EQ(t.status, c.status) << c.text;
        if (c.status == ParsedTime::ok)
            EXPECT_EQ(t.fs, c.fs) << c.text;
    }
    EXPECT_EQ(simhost::time_unit_fs("SEC"), 1000000000000000);
    EXPECT_EQ(simhost::time_unit_fs("s"), 1000000000000000);
    EXPECT_EQ(simhost::time_unit_fs("min"), std::nullopt);
}
