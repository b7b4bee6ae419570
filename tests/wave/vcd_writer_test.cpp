// The VCD writer: file shape, change-only output, round-trip reals, partial files, write
// errors, and the --signals selection.
#include "wave/vcd_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tests/support/double_bits.h"

using simhost::SignalType;
using simhost::VcdError;
using simhost::VcdWriter;
using simhost::WaveSignal;

namespace {

const uint64_t real_left = std::bit_cast<uint64_t>(-1.7976931348623157e308);

// Everything written to a temporary FILE.
std::string contents(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fseek(f, 0, SEEK_END);
    return s;
}

const std::vector<WaveSignal> three = {
    {"input_0", SignalType::std_ulogic},
    {"output", SignalType::std_ulogic},
    {"event_time_0", SignalType::real, true, real_left},
};

const std::string three_header =
    "$version simhost $end\n"
    "$timescale 1 fs $end\n"
    "$scope module pin_delay $end\n"
    "$var reg 1 ! input_0 $end\n"
    "$var reg 1 \" output $end\n"
    "$var real 64 # event_time_0 $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

}  // namespace

TEST(VcdWriter, WritesHeaderDumpvarsAtZeroAndOnlyStepsThatChange)
{
    std::FILE *f = std::tmpfile();
    {
        VcdWriter w(f, "pin_delay", 1, three);
        w.begin_step(0);  // time 0 after its deltas: input_0 glitched and settled at '1'
        w.value_std_ulogic(0, 0);
        w.value_std_ulogic(0, 3);
        w.value_real(2, 0.0);
        w.end_step();
        w.begin_step(5);  // reported but unchanged: no "#5"
        w.value_std_ulogic(0, 3);
        w.value_real(2, 0.0);
        w.end_step();
        w.begin_step(10000000);
        w.value_std_ulogic(0, 6);  // 'L'
        w.value_real(2, 1e-8);
        w.end_step();
        w.begin_step(33000000);
        w.value_std_ulogic(1, 8);  // '-'
        w.value_real(2, -0.0);     // another bit pattern than 1e-8, and than +0
        w.end_step();
    }
    EXPECT_EQ(contents(f), three_header +
                               "#0\n$dumpvars\n1!\nU\"\nr0 #\n$end\n"
                               "#10000000\nL!\nr1e-08 #\n"
                               "#33000000\n-\"\nr-0 #\n");
    std::fclose(f);
}

TEST(VcdWriter, WritesTheNineStdUlogicCharacters)
{
    std::FILE *f = std::tmpfile();
    {
        VcdWriter w(f, "m", 1, {{"s", SignalType::std_ulogic, true, 8}});
        for (int code = 0; code < 9; code++) {
            w.begin_step(code);
            w.value_std_ulogic(0, code);
            w.end_step();
        }
    }
    const std::string all = contents(f);
    EXPECT_EQ(all.substr(all.find("$enddefinitions $end\n") + 21),
              "#0\n$dumpvars\nU!\n$end\n#1\nX!\n#2\n0!\n#3\n1!\n#4\nZ!\n#5\nW!\n#6\nL!\n#7\nH!\n#8\n-!\n");
    std::fclose(f);
}

TEST(VcdWriter, FirstStepAfterZeroIsPrecededByTheInitialValues)
{
    std::FILE *f = std::tmpfile();
    {
        std::vector<WaveSignal> s = three;
        s[0].initial = 2;
        VcdWriter w(f, "pin_delay", 1, s);
        w.begin_step(7);
        w.value_std_ulogic(0, 3);
        w.end_step();
    }
    EXPECT_EQ(contents(f), three_header + "#0\n$dumpvars\n0!\nU\"\nr-1.7976931348623157e+308 #\n$end\n#7\n1!\n");
    std::fclose(f);
}

TEST(VcdWriter, FlushWritesOnlyFinishedStepsAndAnEmptyRunStillGetsItsValues)
{
    std::FILE *f = std::tmpfile();
    {
        VcdWriter w(f, "pin_delay", 1, three);
        w.flush();  // no step yet: the initial values
        EXPECT_EQ(contents(f), three_header + "#0\n$dumpvars\nU!\nU\"\nr-1.7976931348623157e+308 #\n$end\n");
        w.begin_step(3);
        w.value_std_ulogic(0, 3);
        w.end_step();
        w.begin_step(4);  // a step cut short by a fault: never written
        w.value_std_ulogic(0, 2);
        w.flush();
        EXPECT_EQ(contents(f), three_header + "#0\n$dumpvars\nU!\nU\"\nr-1.7976931348623157e+308 #\n$end\n#3\n1!\n");
    }
    std::fclose(f);
}

TEST(VcdWriter, FinishStampsTheEndOfTheRunOnlyAfterTheLastStep)
{
    const std::string dump = "#0\n$dumpvars\nU!\nU\"\nr-1.7976931348623157e+308 #\n$end\n";
    // At the last step begun, nothing: a run without --stop-time keeps its bytes.
    for (const auto &[end, tail] : {std::pair<int64_t, const char *>{9, "#3\n1!\n#9\n"}, {6, "#3\n1!\n"}}) {
        std::FILE *f = std::tmpfile();
        VcdWriter w(f, "pin_delay", 1, three);
        w.begin_step(3);
        w.value_std_ulogic(0, 3);
        w.end_step();
        w.begin_step(6);  // no change: no "#6"
        w.end_step();
        w.finish(end);
        w.flush();
        EXPECT_EQ(contents(f), three_header + dump + tail) << end;
        std::fclose(f);
    }
    std::FILE *f = std::tmpfile();  // a run without a step
    {
        VcdWriter w(f, "pin_delay", 1, three);
        w.finish(50);
    }
    EXPECT_EQ(contents(f), three_header + dump + "#50\n");
    std::fclose(f);
}

TEST(VcdWriter, RealsRoundTripBitForBit)
{
    const double values[] = {1e-8, 2.3e-8 + 1e-15, 0.1, 1.0 / 3.0, 5e-324, 2.2250738585072014e-308,
                             1.7976931348623157e308, -1.7976931348623157e308, 123456789.123456789,
                             std::nextafter(1.0, 2.0)};
    std::FILE *f = std::tmpfile();
    {
        VcdWriter w(f, "m", 1, {{"r", SignalType::real}});
        int64_t t = 0;
        for (double v : values) {
            w.begin_step(t++);
            w.value_real(0, v);
            w.end_step();
        }
    }
    const std::string all = contents(f);
    size_t at = all.find("$dumpvars");
    for (double v : values) {
        at = all.find("\nr", at);
        ASSERT_NE(at, std::string::npos);
        EXPECT_SAME_DOUBLE(std::strtod(all.c_str() + at + 2, nullptr), v);
        at += 2;
    }
    std::fclose(f);
}

TEST(VcdWriter, LeavesOutUnselectedSignalsAndNumbersTheRestDensely)
{
    std::vector<WaveSignal> s;
    for (int i = 0; i < 200; i++)
        s.push_back({"s" + std::to_string(i), SignalType::std_ulogic, i != 1});
    std::FILE *f = std::tmpfile();
    {
        VcdWriter w(f, "m", 1, s);
        w.begin_step(0);
        w.value_std_ulogic(1, 3);  // not selected: ignored
        w.end_step();
    }
    const std::string all = contents(f);
    EXPECT_EQ(all.find(" s1 "), std::string::npos);
    EXPECT_NE(all.find("$var reg 1 ! s0 $end\n$var reg 1 \" s2 $end\n"), std::string::npos);
    // 199 distinct identifiers of printable characters.
    std::set<std::string> ids;
    for (size_t at = all.find("$var reg 1 "); at != std::string::npos; at = all.find("$var reg 1 ", at + 1)) {
        std::string id = all.substr(at + 11, all.find(' ', at + 11) - at - 11);
        for (char c : id)
            EXPECT_TRUE(c >= '!' && c <= '~') << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 199u);
    EXPECT_EQ(all.find("1!"), std::string::npos);
    std::fclose(f);
}

TEST(VcdWriter, TimescaleStatesTheResolution)
{
    struct Case {
        int64_t fs;
        const char *timescale;
    } cases[] = {{1, "1 fs"},         {10, "10 fs"},          {100, "100 fs"}, {1000, "1 ps"},
                 {10000000, "10 ns"}, {1000000000000000, "1 s"}, {100000000000000000, "100 s"},
                 {3, ""},             {2000, ""},             {1000000000000000000, ""}};
    for (const Case &c : cases)
        EXPECT_EQ(simhost::vcd_timescale(c.fs), c.timescale) << c.fs;

    // A resolution no timescale states: 1 fs, times multiplied out.
    std::FILE *f = std::tmpfile();
    {
        VcdWriter w(f, "m", 25, {{"s", SignalType::std_ulogic}});
        w.begin_step(0);
        w.end_step();
        w.begin_step(4);
        w.value_std_ulogic(0, 3);
        w.end_step();
    }
    const std::string all = contents(f);
    EXPECT_NE(all.find("$timescale 1 fs $end\n"), std::string::npos);
    EXPECT_NE(all.find("\n#100\n1!\n"), std::string::npos);
    std::fclose(f);
}

TEST(VcdWriter, ReportsAFailedWrite)
{
    std::FILE *full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full";
    {
        VcdWriter w(full, "m", 1, three);
        w.begin_step(0);
        w.end_step();
        try {
            w.flush();
            ADD_FAILURE() << "a write to a full device must not pass silently";
        } catch (const VcdError &e) {
            EXPECT_STREQ(e.what(), "cannot write the VCD: No space left on device");
        }
    }
    std::fclose(full);
}

TEST(VcdWriter, RejectsStepsOutOfOrderAndValuesOutsideAStep)
{
    std::FILE *f = std::tmpfile();
    {
        VcdWriter w(f, "m", 1, three);
        EXPECT_THROW(w.value_std_ulogic(0, 1), std::logic_error);
        w.begin_step(5);
        EXPECT_THROW(w.value_real(3, 1.0), std::logic_error);
        w.end_step();
        EXPECT_THROW(w.begin_step(5), std::logic_error);
        EXPECT_THROW(w.end_step(), std::logic_error);
    }
    std::fclose(f);
}

TEST(SignalSelection, GlobsMatchLikeFnmatchButCaseInsensitive)
{
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"input_0", "input_0", true},     {"input_0", "input_01", false}, {"INPUT_0", "input_0", true},
        {"input_*", "input_13", true},    {"input_*", "output", false},   {"*", "", true},
        {"*_time_1", "event_time_1", true}, {"*_time_1", "event_time_13", false},
        {"*time*3", "rise_time_13", true}, {"a*b*c", "aXbYbZc", true},    {"a*b*c", "aXbYbZ", false},
        {"input_?", "input_7", true},     {"input_?", "input_12", false}, {"input_1[0-3]", "input_12", true},
        {"input_1[0-3]", "input_14", false}, {"input_[!0]", "input_0", false}, {"input_[!0]", "input_5", true},
        {"[]]", "]", true},               {"x[", "x[", true},             {"[A-C]", "b", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(simhost::glob_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(SignalSelection, SelectsByCommaListAndNamesAnItemThatMatchesNothing)
{
    const std::vector<std::string> names = {"input_0", "input_1", "output", "event_time_0", "fall_time_0"};
    EXPECT_EQ(simhost::select_signals(names, ""), std::vector<bool>(5, true));
    EXPECT_EQ(simhost::select_signals(names, "output, *_time_0"), (std::vector<bool>{false, false, true, true, true}));
    EXPECT_EQ(simhost::select_signals(names, "input_1,input_*"), (std::vector<bool>{true, true, false, false, false}));
    try {
        simhost::select_signals(names, "input_0,inptu_*");
        FAIL();
    } catch (const VcdError &e) {
        EXPECT_STREQ(e.what(), "--signals: 'inptu_*' matches no signal");
    }
    EXPECT_THROW(simhost::select_signals(names, "input_0,,output"), VcdError);
    EXPECT_THROW(simhost::select_signals(names, "input_0,"), VcdError);
}
