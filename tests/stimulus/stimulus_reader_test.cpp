// The stimulus reader: the format's accepted forms, every fault with its message and line,
// and reading a file in blocks.
#include "stimulus/stimulus_reader.h"
#include "tests/support/stimulus_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using simhost::StimulusError;
using simhost::StimulusEvent;
using simhost::StimulusReader;
using simhost::StimulusSignal;
using simhost::StimulusText;

namespace {

// Two inputs, an output and an internal signal, numbered as in the pin-delay model.
const std::vector<StimulusSignal> signals = {
    {"input_0", 0, true},
    {"input_1", 1, true},
    {"output", 14, false},
    {"event_time_0", 15, false},
};

std::vector<StimulusEvent> read_all(const std::string &text, int64_t resolution_fs = 1)
{
    return fake::read_text(text, signals, resolution_fs);
}

std::string first_fault(const std::string &text, int64_t resolution_fs = 1)
{
    return fake::first_text_fault(text, signals, resolution_fs);
}

}  // namespace

// Comparison and printing for EXPECT_EQ, found by argument-dependent lookup.
namespace simhost {

bool operator==(const StimulusEvent &a, const StimulusEvent &b)
{
    return a.step == b.step && a.delta == b.delta && a.signal == b.signal && a.value == b.value && a.line == b.line;
}

std::ostream &operator<<(std::ostream &os, const StimulusEvent &e)
{
    return os << "{step " << e.step << ", delta " << e.delta << ", signal " << e.signal << ", value " << e.value
              << ", line " << e.line << "}";
}

}  // namespace simhost

TEST(StimulusReader, ReadsEventsWithCommentsBlankLinesDeltasAndUnits)
{
    const std::string text =
        "# a comment line\n"
        "\n"
        "0 fs input_0 U\n"
        "   \t\n"
        "10 ns     input_1 0\n"
        "10 ns +1  input_0 0      # one delta cycle later at 10 ns\n"
        "10001 ps input_0 1\n"
        "2 us +4294967295 input_1 X\n"
        "3 ms input_0 Z\n"
        "3 MS input_1 W\n"
        "1 sec INPUT_0 L\n"
        "1 Sec +0 Input_1 H\n"
        "2 sec input_0 -";
    const std::vector<StimulusEvent> want = {
        {0, 0, 0, 0, 3},
        {10000000, 0, 1, 2, 5},
        {10000000, 1, 0, 2, 6},
        {10001000, 0, 0, 3, 7},
        {2000000000, 4294967295u, 1, 1, 8},
        {3000000000000, 0, 0, 4, 9},
        {3000000000000, 0, 1, 5, 10},
        {1000000000000000, 0, 0, 6, 11},
        {1000000000000000, 0, 1, 7, 12},
        {2000000000000000, 0, 0, 8, 13},
    };
    EXPECT_EQ(read_all(text), want);
}

TEST(StimulusReader, AcceptsCrlfByteOrderMarkAndNoFinalNewline)
{
    const std::vector<StimulusEvent> want = {{5, 0, 0, 3, 1}, {5, 2, 1, 2, 2}};
    EXPECT_EQ(read_all("5 fs input_0 1\r\n5 fs +2 input_1 0\r\n"), want);
    EXPECT_EQ(read_all("\xEF\xBB\xBF" "5 fs input_0 1\n5 fs +2 input_1 0"), want);
}

TEST(StimulusReader, CountsTimeInStepsOfTheResolution)
{
    // 1 ps resolution: 2 ns is 2000 steps, 7 ps is 7.
    const std::vector<StimulusEvent> want = {{7, 0, 0, 3, 1}, {2000, 0, 0, 2, 2}};
    EXPECT_EQ(read_all("7 ps input_0 1\n2 ns input_0 0\n", 1000), want);
    // The largest time, in femtoseconds and as steps of 1 ms.
    EXPECT_EQ(read_all("9223372036854775807 fs input_0 1\n")[0].step, INT64_MAX);
    EXPECT_EQ(read_all("9223 sec input_0 1\n", 1000000000000)[0].step, 9223000);
}

// Every fault: the input, and the whole one-line message.
TEST(StimulusReader, ReportsEachFaultWithFileLineAndWhatIsWrong)
{
    struct Case {
        const char *what;
        std::string text;
        int64_t resolution_fs;
        std::string message;
    };
    const Case cases[] = {
        {"unknown signal", "0 ns input_0 1\n1 ns input_9 1\n", 1, "s.stim:2: unknown signal 'input_9'"},
        {"not an input (output port)", "1 ns output 1\n", 1, "s.stim:1: 'output' is not an input port"},
        {"not an input (internal)", "1 ns EVENT_TIME_0 1\n", 1, "s.stim:1: 'event_time_0' is not an input port"},
        {"bad value", "1 ns input_0 x\n", 1,
         "s.stim:1: bad value 'x' for input_0 (expected one of U X 0 1 Z W L H -)"},
        {"value of two characters", "1 ns input_0 10\n", 1,
         "s.stim:1: bad value '10' for input_0 (expected one of U X 0 1 Z W L H -)"},
        {"missing value", "1 ns input_0\n", 1, "s.stim:1: missing value for input_0 (one of U X 0 1 Z W L H -)"},
        {"missing signal", "1 ns\n", 1, "s.stim:1: missing signal name after the time"},
        {"missing unit", "\n17\n", 1, "s.stim:2: missing unit after the time (fs, ps, ns, us, ms or sec)"},
        {"bad number", "1.5 ns input_0 1\n", 1, "s.stim:1: bad time '1.5' (expected a non-negative integer)"},
        {"negative number", "-1 ns input_0 1\n", 1, "s.stim:1: bad time '-1' (expected a non-negative integer)"},
        {"number glued to its unit", "10ns input_0 1\n", 1,
         "s.stim:1: bad time '10ns' (write the number and the unit apart: 10 ns)"},
        {"bad unit", "1 s input_0 1\n", 1, "s.stim:1: bad unit 's' (expected fs, ps, ns, us, ms or sec)"},
        {"bad delta", "1 ns +a input_0 1\n", 1,
         "s.stim:1: bad delta '+a' (expected + and a non-negative integer, e.g. +1)"},
        {"empty delta", "1 ns + input_0 1\n", 1,
         "s.stim:1: bad delta '+' (expected + and a non-negative integer, e.g. +1)"},
        {"delta without +", "1 ns 2 input_0 1\n", 1, "s.stim:1: bad delta '2' (write +2)"},
        {"negative delta", "10 ns -1 input_0 1\n", 1, "s.stim:1: negative delta '-1': delta cycles count up from +0 at each time"},
        {"a signal named like a negative number", "10 ns -1 1\n", 1, "s.stim:1: unknown signal '-1'"},
        {"delta out of range", "1 ns +4294967296 input_0 1\n", 1,
         "s.stim:1: delta '+4294967296' is out of range (at most +4294967295)"},
        {"extra field", "1 ns input_0 1 input_1 0\n", 1,
         "s.stim:1: unexpected 'input_1' after the value (one event a line: <time> <unit> [+<delta>] <signal> <value>)"},
        {"not a multiple of the resolution", "0 ns input_0 1\n1500 fs input_0 0\n", 1000,
         "s.stim:2: time 1.5 ps is not a multiple of the resolution 1 ps"},
        {"time backwards", "10 ns input_0 1\n10 ns +2 input_1 1\n9999999 fs input_0 0\n", 1,
         "s.stim:3: time goes backwards: 9.999999 ns comes after 10 ns +2 (line 2)"},
        {"delta backwards", "10 ns +2 input_0 1\n10000 ps +1 input_1 1\n", 1,
         "s.stim:2: delta cycle goes backwards: 10 ns +1 comes after 10 ns +2 (line 1)"},
        {"duplicate event", "10 ns +1 input_0 1\n10 ns +1 input_1 1\n10000 ps +1 Input_0 0\n", 1,
         "s.stim:3: duplicate event: input_0 already has an event at 10 ns +1 (line 1)"},
        {"time * unit beyond 64 bits", "9224 sec input_0 1\n", 1,
         "s.stim:1: time 9224 sec is beyond the 64-bit range (at most 9223372036854775807 fs)"},
        {"just beyond 64 bits in fs", "9223372036854775808 fs input_0 1\n", 1,
         "s.stim:1: time 9223372036854775808 fs is beyond the 64-bit range (at most 9223372036854775807 fs)"},
        {"digits beyond 64 bits", "99999999999999999999999 fs input_0 1\n", 1,
         "s.stim:1: time 99999999999999999999999 fs is beyond the 64-bit range (at most 9223372036854775807 fs)"},
        {"binary file (NUL)", std::string("0 ns input_0 1\n\x7f" "ELF\0\0", 20), 1,
         "s.stim:2: binary file: byte 0x7f is not text"},
        {"NUL in a comment", std::string("0 ns input_0 1 # \0\n", 19), 1, "s.stim:1: binary file: byte 0x00 is not text"},
        // A message quotes no more than the start of a token, however long it is.
        {"long value", "1 ns input_0 " + std::string(100000, 'x') + "\n", 1,
         "s.stim:1: bad value '" + std::string(40, 'x') + "... (100000 bytes)' for input_0 (expected one of U X 0 1 Z W L H -)"},
        {"long name", "1 ns " + std::string(5000, 'y') + " 1\n", 1,
         "s.stim:1: unknown signal '" + std::string(40, 'y') + "... (5000 bytes)'"},
        {"long time", "1" + std::string(999, '0') + " ns input_0 1\n", 1,
         "s.stim:1: time 1" + std::string(39, '0') +
             "... (1000 bytes) ns is beyond the 64-bit range (at most 9223372036854775807 fs)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(first_fault(c.text, c.resolution_fs), c.message) << c.what;
}

// Past the first line, a line in the usual form ("<digits> <unit> [+<digits>] <name> <value>",
// single spaces, lowercase) takes a shorter road through the reader, away from the first 16
// and the last 64 bytes of the input held (the texts below put it there). It must read as
// its other spellings do, and a fault in it must be reported as on any line.
TEST(StimulusReader, ReadsTheUsualFormAsItsOtherSpellings)
{
    const std::string head = "# first line, long enough\n", tail = "\n# " + std::string(80, '-') + "\n";
    const std::pair<const char *, const char *> twins[] = {
        {"12 ns input_1 0", "12\tns   input_1 0 "},
        {"12 ns +3 input_1 H", "12 NS +3 INPUT_1 H # comment"},
        {"7 sec input_0 -", "7 Sec input_0 -\r"},
        {"0 fs +0 input_0 U", "0000 fs +00 input_0 U"},
        {"999999999999999999 fs input_0 X", "  999999999999999999 fs input_0 X"},
        {"9223 sec +999999999 input_1 W", "9223 sec\t+999999999 input_1 W"},
        {"5 us input_0 Z", "5 us input_0 Z#"},
        {"5 ms input_0 L", "5 mS input_0 L"},
        {"5 ps input_0 1", "5 ps input_0 1\t"},
    };
    for (auto [usual, other] : twins) {
        const auto a = read_all(head + usual + tail);
        ASSERT_EQ(a.size(), 1u) << usual;
        EXPECT_EQ(a, read_all(head + other + tail)) << usual;
        EXPECT_EQ(a[0].line, 2u);
    }
    EXPECT_EQ(read_all(head + "9223 sec +999999999 input_1 W" + tail)[0].step, 9223000000000000000);

    struct Case {
        std::string text;
        int64_t resolution_fs;
        std::string message;
    };
    const Case faults[] = {
        {"# first\n1 ns input_9 1\n", 1, "s.stim:2: unknown signal 'input_9'"},
        {"# first\n1 ns output 1\n", 1, "s.stim:2: 'output' is not an input port"},
        {"# first\n1 ns input_0 x\n", 1, "s.stim:2: bad value 'x' for input_0 (expected one of U X 0 1 Z W L H -)"},
        {"# first\n1 s input_0 1\n", 1, "s.stim:2: bad unit 's' (expected fs, ps, ns, us, ms or sec)"},
        {"# first\n10 ns input_0 1\n9 ns input_1 0\n", 1,
         "s.stim:3: time goes backwards: 9 ns comes after 10 ns (line 2)"},
        {"# first\n1 ns +2 input_0 1\n1 ns +1 input_1 0\n", 1,
         "s.stim:3: delta cycle goes backwards: 1 ns +1 comes after 1 ns +2 (line 2)"},
        {"# first\n1 ns input_0 1\n1 ns input_0 0\n", 1,
         "s.stim:3: duplicate event: input_0 already has an event at 1 ns (line 2)"},
        {"# first\n9224 sec input_0 1\n", 1,
         "s.stim:2: time 9224 sec is beyond the 64-bit range (at most 9223372036854775807 fs)"},
        {"# first\n1 ns +4294967296 input_0 1\n", 1,
         "s.stim:2: delta '+4294967296' is out of range (at most +4294967295)"},
        {"# first\n1500 fs input_0 0\n", 1000, "s.stim:2: time 1.5 ps is not a multiple of the resolution 1 ps"},
        {std::string("# first\n1 ns input_\x01 0\n"), 1, "s.stim:2: binary file: byte 0x01 is not text"},
    };
    for (const Case &c : faults) {
        EXPECT_EQ(first_fault(c.text, c.resolution_fs), c.message) << c.text;
        std::string text = c.text;
        text.replace(0, 8, head);
        EXPECT_EQ(first_fault(text + tail, c.resolution_fs), c.message) << text;
    }
}

// The usual line is read 16 bytes at a time: numbers and names of every length around the
// limits read as their general spellings do (a tab takes the line the general way), with the
// line last in the text and no newline after it, so that no read goes past its end, and with
// the line amid others, where the usual road takes it; so do names glued to what follows.
TEST(StimulusReader, ReadsNumbersAndNamesOfEveryLengthAsTheGeneralWay)
{
    // Two names of each length, apart only in their last byte.
    std::vector<StimulusSignal> names;
    for (size_t len = 1; len <= 18; len++)
        for (char last : {'q', 'r'})
            names.push_back({std::string(len - 1, 'n') + last, static_cast<int32_t>(2 * len + (last == 'r')), true});
    const auto read = [&](const std::string &text) {
        StimulusReader r(StimulusText{"s.stim", text}, names, 1);
        std::vector<StimulusEvent> out;
        while (auto e = r.next())
            out.push_back(*e);
        return out;
    };
    for (size_t digits = 1; digits <= 19; digits++) {
        for (size_t n = 2; n <= 37; n++) {
            const size_t len = n / 2;
            const std::string number = std::string(digits - 1, '9') + "7";
            const std::string name = std::string(len - 1, 'n') + "qr"[n % 2];
            for (const std::string delta : {"", "+1 ", "+1234567 ", "+12345678 ", "+123456789 ", "+1234567890 "})
            for (const std::string tail : {std::string(), "\n# " + std::string(80, '-')})
            for (const std::string value : {" 1", "X1", "\x01" "1", " 1 ", "  1"}) {  // the last four are faults
                const std::string head = tail.empty() ? "#\n" : "# a first line of 16 bytes or more\n";
                const std::string usual = head + number + " fs " + delta + name + value + tail;
                const std::string general = head + number + "\tfs " + delta + name + value + tail;
                std::vector<StimulusEvent> a, b;
                std::string fault_a, fault_b;
                try {
                    a = read(usual);
                } catch (const StimulusError &e) {
                    fault_a = e.what();
                }
                try {
                    b = read(general);
                } catch (const StimulusError &e) {
                    fault_b = e.what();
                }
                EXPECT_EQ(a, b) << usual;
                EXPECT_EQ(fault_a, fault_b) << usual;
                if (digits <= 18 && delta.size() < 12 && value == " 1") {
                    ASSERT_EQ(a.size(), 1u) << usual;
                    EXPECT_EQ(a[0].step, std::stoll(number)) << usual;
                    EXPECT_EQ(a[0].signal, static_cast<int32_t>(n)) << usual;
                }
            }
        }
    }
}

// A long stimulus of usual lines (all units, deltas, several name lengths, every value) reads
// as the same lines spelled the general way; and a fault put on any of its lines, in either
// spelling, gives the same message and the events before it.
TEST(StimulusReader, ReadsALongStimulusAsItsGeneralSpellingFaultsIncluded)
{
    const std::vector<StimulusSignal> names = {
        {"a", 0, true}, {"input_0", 1, true}, {"input_13", 2, true}, {"a_longer_name_15", 3, true},
        {"out", 4, false}};
    const char *units[] = {"fs", "ps", "ns", "us", "ms", "sec"};
    const int64_t unit_fs[] = {1, 1000, 1000000, 1000000000, 1000000000000, 1000000000000000};
    uint64_t state = 12345;
    const auto below = [&](uint64_t n) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return (state >> 33) % n;
    };
    // Time steps of some delta cycles, each with events on some of the inputs; each line's
    // time in a unit that divides it, picked at random; delta 0 written or left out.
    std::vector<std::string> lines;
    int64_t fs = 0;
    while (lines.size() < 3000) {
        fs += static_cast<int64_t>(below(5) == 0 ? 1000000 * (1 + below(1000)) : 1 + below(100000));
        uint64_t delta = below(4) == 0 ? below(100000) : 0;
        for (uint64_t cycles = 1 + below(3); cycles > 0; cycles--, delta += 1 + below(3)) {
            int order[4] = {0, 1, 2, 3};
            for (int i = 3; i > 0; i--)
                std::swap(order[i], order[below(static_cast<uint64_t>(i) + 1)]);
            for (uint64_t m = 1 + below(4), i = 0; i < m; i++) {
                int u = 0;
                while (u < 5 && fs % unit_fs[u + 1] == 0)
                    u++;
                u = static_cast<int>(below(static_cast<uint64_t>(u) + 1));
                const std::string d = delta == 0 && below(2) == 0 ? "" : "+" + std::to_string(delta) + " ";
                lines.push_back(std::to_string(fs / unit_fs[u]) + " " + units[u] + " " + d + names[order[i]].name +
                                " " + "UX01ZWLH-"[below(9)]);
            }
        }
    }
    const auto text_of = [&](const std::vector<std::string> &ls, bool general) {
        std::string t = "# a stimulus of usual lines\n";
        for (std::string l : ls) {
            if (general)
                l[l.find(' ')] = '\t';
            t += l + "\n";
        }
        return t;
    };
    const auto read = [&](const std::string &text, std::vector<StimulusEvent> *out, int64_t resolution = 1) {
        StimulusReader r(StimulusText{"s.stim", text}, names, resolution);
        try {
            std::vector<StimulusEvent> batch(97);
            while (size_t n = r.read(batch))
                out->insert(out->end(), batch.begin(), batch.begin() + static_cast<ptrdiff_t>(n));
        } catch (const StimulusError &e) {
            return std::string(e.what());
        }
        return std::string();
    };
    ASSERT_GT(lines.size(), 1000u);
    std::vector<StimulusEvent> usual, general;
    EXPECT_EQ(read(text_of(lines, false), &usual), "");
    EXPECT_EQ(read(text_of(lines, true), &general), "");
    EXPECT_EQ(usual, general);
    ASSERT_EQ(usual.size(), lines.size());

    // Faults: each a change of line k.
    const std::pair<std::string, std::function<std::string(const std::string &, const std::string &)>> faults[] = {
        {"duplicate", [](const std::string &, const std::string &prev) { return prev; }},
        {"backwards", [](const std::string &l, const std::string &) { return "0 fs" + l.substr(l.rfind(' ', l.size() - 3)); }},
        {"unknown", [](const std::string &l, const std::string &) { return l.substr(0, l.size() - 2) + "x " + l.back(); }},
        {"not input", [](const std::string &l, const std::string &) { return l.substr(0, l.rfind(' ', l.size() - 3)) + " out 1"; }},
        {"bad value", [](const std::string &l, const std::string &) { return l.substr(0, l.size() - 1) + "q"; }},
    };
    for (const auto &[what, change] : faults) {
        for (size_t k : {size_t{1}, lines.size() / 3, lines.size() / 2, lines.size() - 2}) {
            std::vector<std::string> faulty = lines;
            faulty[k] = change(lines[k], lines[k - 1]);
            std::vector<StimulusEvent> a, b;
            const std::string fault_a = read(text_of(faulty, false), &a), fault_b = read(text_of(faulty, true), &b);
            EXPECT_NE(fault_a, "") << what << " at line " << k + 2 << ": " << faulty[k];
            EXPECT_EQ(fault_a, fault_b) << what;
            EXPECT_EQ(a, b) << what;
        }
    }
    // Times that are not multiples of a coarser resolution.
    std::vector<StimulusEvent> a, b;
    EXPECT_EQ(read(text_of(lines, false), &a, 1000), read(text_of(lines, true), &b, 1000));
    EXPECT_EQ(a, b);
}

TEST(StimulusReader, EventsBeforeAFaultAreDeliveredAndTheFaultSticks)
{
    StimulusReader r(StimulusText{"s.stim", "1 ns input_0 1\n2 ns input_0 Q\n3 ns input_0 0\n"}, signals, 1);
    ASSERT_TRUE(r.next().has_value());
    EXPECT_THROW(r.next(), StimulusError);
    EXPECT_EQ(r.line(), 2u);
    try {
        r.next();
        FAIL() << "a second call after a fault must throw again";
    } catch (const StimulusError &e) {
        EXPECT_STREQ(e.what(), "s.stim:2: bad value 'Q' for input_0 (expected one of U X 0 1 Z W L H -)");
    }
}

// read() fills its span as next() would deliver the events one by one; a fault after some
// events ends the span short and comes with the next call, and again after that.
TEST(StimulusReader, ReadsInSpansAsEventByEventAndStopsShortBeforeAFault)
{
    std::string text = "# spans\n";
    for (int i = 0; i < 100; i++)
        text += std::to_string(i) + " ns input_" + std::to_string(i % 2) + " 1\n";
    const std::vector<StimulusEvent> want = read_all(text);
    for (size_t span : {1, 7, 100, 101}) {
        StimulusReader r(StimulusText{"s.stim", text}, signals, 1);
        std::vector<StimulusEvent> got, buf(span);
        while (const size_t n = r.read(buf))
            got.insert(got.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_EQ(got, want) << span;
        EXPECT_EQ(r.read(buf), 0u) << "the end stays the end";
    }
    StimulusReader r(StimulusText{"s.stim", "1 ns input_0 1\n2 ns input_1 0\n3 ns input_0 Q\n"}, signals, 1);
    std::vector<StimulusEvent> buf(8);
    EXPECT_EQ(r.read(buf), 2u);
    EXPECT_EQ(buf[1].line, 2u);
    for (int i = 0; i < 2; i++)
        EXPECT_THROW(r.read(buf), StimulusError);
    EXPECT_EQ(StimulusReader(StimulusText{"s.stim", "# only\n"}, signals, 1).read(buf), 0u);
}

TEST(StimulusReader, ReportsAFileThatCannotBeOpenedOrRead)
{
    const std::string missing = testing::TempDir() + "no_such_stimulus.txt";
    try {
        StimulusReader r(missing, signals, 1);
        FAIL();
    } catch (const StimulusError &e) {
        EXPECT_EQ(std::string(e.what()), missing + ": cannot open: No such file or directory");
    }
    const std::string dir = testing::TempDir();
    try {
        StimulusReader r(dir, signals, 1);
        r.next();
        FAIL();
    } catch (const StimulusError &e) {
        EXPECT_EQ(std::string(e.what()), dir + ": cannot read: Is a directory");
    }
}

// Lines cross the reader's block boundaries: a file of several blocks reads whole and in order.
TEST(StimulusReader, ReadsAFileLongerThanItsBlockIntact)
{
    const std::string path = testing::TempDir() + "long_stimulus.txt";
    const int n = 200000;  // about 5 MB
    {
        std::ofstream f(path, std::ios::binary);
        for (int i = 0; i < n; i++) {
            f << i << " ps " << (i % 3 == 0 ? "+1 " : "") << "input_" << (i % 2) << " " << "01"[i % 4 / 2];
            if (i % 7 == 0)
                f << "   # a comment of some length to shift the line ends about";
            f << (i % 5 == 0 ? "\r\n" : "\n");
        }
    }
    StimulusReader r(path, signals, 1);
    int count = 0;
    while (auto e = r.next()) {
        ASSERT_EQ(*e, (StimulusEvent{int64_t(count) * 1000, count % 3 == 0 ? 1u : 0u, count % 2,
                                     count % 4 / 2 == 0 ? 2u : 3u, uint64_t(count) + 1}));
        count++;
    }
    EXPECT_EQ(count, n);
    std::filesystem::remove(path);
}

// From a pipe fed in pieces of every size, lines cut anywhere (the usual road stops short of
// the last bytes held, the general one waits for the rest): the events and the fault are
// those of the same text in memory.
TEST(StimulusReader, ReadsAPipeFedInPiecesAsTheSameTextInMemory)
{
    std::string text = "# from a pipe\n";
    for (int i = 0; i < 20000; i++)
        text += std::to_string(i * 7) + " ps " + (i % 3 == 0 ? "+" + std::to_string(i % 11) + " " : "") + "input_" +
                std::to_string(i % 2) + " " + "UX01ZWLH-"[i % 9] + (i % 13 == 0 ? "  # note\n" : "\n");
    text += "999999999 ns input_7 1\n";  // a fault at the end
    const auto read_all_of = [](StimulusReader &r, std::vector<StimulusEvent> *out) {
        std::vector<StimulusEvent> batch(500);
        try {
            while (size_t n = r.read(batch))
                out->insert(out->end(), batch.begin(), batch.begin() + static_cast<ptrdiff_t>(n));
        } catch (const StimulusError &e) {
            return std::string(e.what());
        }
        return std::string();
    };
    std::vector<StimulusEvent> want, got;
    StimulusReader in_memory(StimulusText{"s.stim", text}, signals, 1);
    const std::string want_fault = read_all_of(in_memory, &want);
    ASSERT_EQ(want.size(), 20000u);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        uint64_t state = 7;
        for (size_t at = 0; at < text.size();) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            const size_t piece = std::min<size_t>(text.size() - at, 1 + (state >> 33) % 300);
            if (::write(fds[1], text.data() + at, piece) != static_cast<ssize_t>(piece))
                break;
            at += piece;
        }
        ::close(fds[1]);
    });
    {
        StimulusReader from_pipe("/proc/self/fd/" + std::to_string(fds[0]), signals, 1);
        const std::string fault = read_all_of(from_pipe, &got);
        EXPECT_EQ(fault, std::string("/proc/self/fd/") + std::to_string(fds[0]) + want_fault.substr(6));
    }
    char rest[4096];  // whatever a reader that stopped short left, so that the writer ends
    while (::read(fds[0], rest, sizeof rest) > 0) {
    }
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(got, want);
}

TEST(StimulusReader, RejectsALineLongerThanItsBlock)
{
    const std::string path = testing::TempDir() + "long_line.txt";
    {
        std::ofstream f(path, std::ios::binary);
        f << "1 ns input_0 1\n#" << std::string(3 << 20, 'a') << "\n";
    }
    StimulusReader r(path, signals, 1);
    ASSERT_TRUE(r.next().has_value());
    try {
        r.next();
        FAIL();
    } catch (const StimulusError &e) {
        EXPECT_EQ(std::string(e.what()), path + ":2: line longer than 1048576 bytes");
    }
    std::filesystem::remove(path);
}
