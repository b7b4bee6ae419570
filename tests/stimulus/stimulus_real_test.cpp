// Real input ports in a stimulus: their values are decimal real literals, read to the nearest
// double; a stimulus with no events at all is a valid one.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stimulus/stimulus_reader.h"
#include "tests/support/double_bits.h"
#include "tests/support/stimulus_text.h"

using simhost::StimulusError;
using simhost::StimulusEvent;
using simhost::StimulusReader;
using simhost::StimulusSignal;
using simhost::StimulusText;

namespace {

// A std_ulogic input, a real input, a real output.
const std::vector<StimulusSignal> signals = {
    {"en", 0, true, false},
    {"vin", 1, true, true},
    {"vout", 2, false, true},
};

std::vector<StimulusEvent> read_all(const std::string &text) { return fake::read_text(text, signals); }

std::string first_fault(const std::string &text) { return fake::first_text_fault(text, signals); }

}  // namespace

TEST(StimulusReal, ReadsARealLiteralToTheNearestDouble)
{
    const struct {
        const char *text;
        double want;
    } cases[] = {
        {"1.5", 1.5},
        {"-2.0e-3", -2.0e-3},
        {"+3", 3.0},
        {"3", 3.0},  // an integer literal reads as the real of its value
        {"1_000.5", 1000.5},
        {"1E3", 1000.0},
        {"2.5e+2", 250.0},
        {"0.1", 0.1},
        {"-0.0", -0.0},
        {"4.9e-324", 0x1p-1074},  // the least subnormal
        {"1e-400", 0.0},          // below it: the signed zero
        {"-1e-400", -0.0},
        {"1.7976931348623157e308", 0x1.fffffffffffffp1023},
        {"0.30000000000000004", 0.30000000000000004},
        {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000001",
         0.0},  // 1e-330, without an exponent
        {"-0.0000001e-320", -0.0},
        {"0.0000001e+310", 1e303},
        {"100000e-330", 0.0},
        {"49e-325", 0x1p-1074},
    };
    for (const auto &c : cases) {
        // The first line goes the general way; the same line later could take the usual-line
        // road, which must hand a real port's value to the general one.
        const std::string line = std::string("5 ns vin ") + c.text + "\n";
        const std::vector<StimulusEvent> events = read_all("0 ns en 1\n" + line + "7 ns en 0\n" + "9" + line.substr(1));
        ASSERT_EQ(events.size(), 4u) << c.text;
        for (size_t i : {1u, 3u}) {
            EXPECT_EQ(events[i].signal, 1) << c.text;
            EXPECT_EQ(events[i].value, std::bit_cast<uint64_t>(c.want))
                << c.text << ": got " << fake::hex(std::bit_cast<double>(events[i].value)) << ", want "
                << fake::hex(c.want);
        }
        EXPECT_EQ(events[0].value, 3u);  // '1' on the std_ulogic port
    }
}

TEST(StimulusReal, RefusesWhatIsNoFiniteRealLiteral)
{
    const std::string expected = " (expected a real literal, e.g. 1.5 or -2.0e-3)";
    const std::string finite = " (a real literal is finite: inf and nan are not values of a VHDL real)";
    const struct {
        const char *value, *why;
    } cases[] = {
        {"inf", finite.c_str()},
        {"-inf", finite.c_str()},
        {"nan", finite.c_str()},
        {"Infinity", finite.c_str()},
        {"1e400", " (beyond the range of a real, at most 1.7976931348623157e308)"},
        {"-1e400", " (beyond the range of a real, at most 1.7976931348623157e308)"},
        {"0.00001e+400", " (beyond the range of a real, at most 1.7976931348623157e308)"},
        {"1e99999999999999999999", " (beyond the range of a real, at most 1.7976931348623157e308)"},
        {"1.", expected.c_str()},
        {".5", expected.c_str()},
        {"1__0.0", expected.c_str()},
        {"_1.0", expected.c_str()},
        {"1.0_", expected.c_str()},
        {"1e", expected.c_str()},
        {"1.5e+", expected.c_str()},
        {"0x10", expected.c_str()},
        {"1.5.2", expected.c_str()},
        {"1,5", expected.c_str()},
        {"X", expected.c_str()},
        {"--1.0", expected.c_str()},
        {"16#F.8#", " (a based literal is not taken; write it in decimal)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(first_fault(std::string("0 ns en 1\n2 ns vin ") + c.value + "\n"),
                  std::string("s.stim:2: bad value '") + c.value + "' for vin" + c.why)
            << c.value;
    // A real literal is no std_ulogic value, and a real port's value is on its line.
    EXPECT_EQ(first_fault("1 ns en 1.5\n"), "s.stim:1: bad value '1.5' for en (expected one of U X 0 1 Z W L H -)");
    EXPECT_EQ(first_fault("1 ns vin\n"), "s.stim:1: missing value for vin (a real literal, e.g. 1.5)");
    EXPECT_EQ(first_fault("1 ns vin 1.0 2.0\n"),
              "s.stim:1: unexpected '2.0' after the value (one event a line: <time> <unit> [+<delta>] <signal> <value>)");
    EXPECT_EQ(first_fault("1 ns vout 1.0\n"), "s.stim:1: 'vout' is not an input port");
}

// A model without inputs, or a run with its inputs at their initial values, has a stimulus
// with no events: an empty file, or one of comments and blank lines.
TEST(StimulusReal, AStimulusWithNoEventsIsValid)
{
    for (const char *text : {"", "\n", "# nothing\n\n  # still nothing\n", "\xEF\xBB\xBF# a byte order mark\n"}) {
        EXPECT_EQ(first_fault(text), "") << text;
        EXPECT_TRUE(read_all(text).empty()) << text;
        StimulusReader r(StimulusText{"s.stim", text}, signals, 1);
        StimulusEvent buf[4];
        EXPECT_EQ(r.read(buf), 0u);
        EXPECT_EQ(r.read(buf), 0u);  // and again at the end
    }
}
