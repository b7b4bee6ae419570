// The VCD writer's own text (header, $dumpvars, change lines, identifiers, $timescale), write
// errors.
#include "wave/vcd_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/wave/wave_trace.h"

using simhost::SignalType;
using simhost::VcdError;
using simhost::VcdWriter;
using simhost::WaveSignal;
using fake::contents;
using wave_test::three;

namespace {

// This fits a writer opened with scope pin_delay, a resolution of 1 fs and the signals of three.
// Identifiers are handed out in declaration order from '!', so the change lines below use ! for
// input_0, " for output and # for event_time_0.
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

// The file's own text, byte for byte: the header, "#0 $dumpvars" with the first step's values
// or the initial ones, change lines (a real in its shortest round-trip digits), a bare "#t"
// closing the run, and what each flush has written out. What the file means is the writers'
// common contract (writer_contract_test.cpp).
TEST(VcdWriter, WritesTheHeaderDumpvarsChangeLinesAndTheClosingTimeByteForByte)
{
    // Expected whenever no step begins at time 0: both logic signals at 'U' and the real at the
    // lowest finite double.
    const std::string initial_dump = "#0\n$dumpvars\nU!\nU\"\nr-1.7976931348623157e+308 #\n$end\n";
    struct Case {
        const char *name;
        void (*run)(VcdWriter &, const std::function<std::string()> &written);
        std::string expect;
    } cases[] = {
        {"first step at 0, only steps that change, finish after the last step",
         [](VcdWriter &w, const std::function<std::string()> &) {
             w.begin_step(0);  // time 0 after its deltas: input_0 glitched and settled at '1'
             w.value_std_ulogic(0, 0);
             // Only the value held when the step ends is written, so the dump shows 1! and no
             // trace of the earlier 'U'.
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
             // -0.0 compares equal to the 0.0 written before, yet a line r-0 is expected, so a
             // change has to be detected by bit pattern and not with ==.
             w.value_real(2, -0.0);
             w.end_step();
             // This is later than the last step at 33000000, so a bare #40000000 closes the text.
             w.finish(40000000);
         },
         three_header + "#0\n$dumpvars\n1!\nU\"\nr0 #\n$end\n#10000000\nL!\nr1e-08 #\n#33000000\n-\"\nr-0 #\n#40000000\n"},
        {"first step after 0: the initial values dumped at 0",
         [](VcdWriter &w, const std::function<std::string()> &) {
             w.begin_step(7);
             w.value_std_ulogic(0, 3);
             w.end_step();
         },
         three_header + initial_dump + "#7\n1!\n"},
        {"finish at the last step begun: nothing",
         [](VcdWriter &w, const std::function<std::string()> &) {
             w.begin_step(3);
             w.value_std_ulogic(0, 3);
             w.end_step();
             // Step 6 changes nothing and leaves no #6, but it still counts as the last step
             // begun. That is why finish(6) adds no stamp and the text ends with the change at 3.
             w.begin_step(6);
             w.end_step();
             w.finish(6);
         },
         three_header + initial_dump + "#3\n1!\n"},
        {"no step, finish",
         [](VcdWriter &w, const std::function<std::string()> &) { w.finish(50); },
         three_header + initial_dump + "#50\n"},
        {"flush before any step, then again within an unfinished step",
         [](VcdWriter &w, const std::function<std::string()> &written) {
             // Flushing with no step begun puts out the header and the initial dump. The later
             // steps must then follow without a second dump, although the first of them comes
             // after the flush.
             w.flush();
             EXPECT_EQ(written(), three_header + "#0\n$dumpvars\nU!\nU\"\nr-1.7976931348623157e+308 #\n$end\n");
             w.begin_step(3);
             w.value_std_ulogic(0, 3);
             w.end_step();
             w.begin_step(4);  // cut short by a fault: never written
             w.value_std_ulogic(0, 2);
             // The pending '0' of step 4 must not reach the file, and the flush in the loop below
             // must not add it either.
             w.flush();
             EXPECT_EQ(written(), three_header + "#0\n$dumpvars\nU!\nU\"\nr-1.7976931348623157e+308 #\n$end\n#3\n1!\n");
         },
         three_header + initial_dump + "#3\n1!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE *f = std::tmpfile();
        {
            // The inner scope ends the writer before the file is read for the last time and
            // closed. The test owns the file, and the writer only borrows it.
            VcdWriter w(f, "pin_delay", 1, three);
            // Lets a case read the file while the writer is still open, to see what a flush has
            // put out so far.
            c.run(w, [f] { return contents(f); });
            w.flush();
        }
        EXPECT_EQ(contents(f), c.expect);
        std::fclose(f);
    }
}

// There are 94 characters from '!' to '~', so 199 selected signals cannot all have one-character
// identifiers. This covers the step to longer ones.
TEST(VcdWriter, NumbersTheSelectedSignalsDenselyWithPrintableIdentifiers)
{
    std::vector<WaveSignal> s;
    for (int i = 0; i < 200; i++)
        s.push_back({"s" + std::to_string(i), SignalType::std_ulogic, i != 1});
    std::FILE *f = std::tmpfile();
    {
        VcdWriter w(f, "m", 1, s);
        w.begin_step(0);
        // Indices count all signals passed in, selected or not, while identifiers count only the
        // selected ones: s2 keeps index 2 but is declared with the second identifier.
        w.value_std_ulogic(1, 3);  // not selected: ignored
        w.end_step();
    }
    const std::string all = contents(f);
    // The spaces around the name keep s10 or s100 from matching.
    EXPECT_EQ(all.find(" s1 "), std::string::npos);
    EXPECT_NE(all.find("$var reg 1 ! s0 $end\n$var reg 1 \" s2 $end\n"), std::string::npos);
    // 199 distinct identifiers of printable characters.
    std::set<std::string> ids;
    for (size_t at = all.find("$var reg 1 "); at != std::string::npos; at = all.find("$var reg 1 ", at + 1)) {
        // The searched prefix is 11 characters long, so the identifier starts at at + 11 and runs
        // to the next space.
        std::string id = all.substr(at + 11, all.find(' ', at + 11) - at - 11);
        for (char c : id)
            EXPECT_TRUE(c >= '!' && c <= '~') << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 199u);
    EXPECT_EQ(all.find("1!"), std::string::npos);
    std::fclose(f);
}

// A resolution has a timescale only if it is 1, 10 or 100 of a unit from fs to s. 3 fs and 2000 fs
// (2 ps) do not fit, and 10^18 fs would be 1000 s, past the largest; these give an empty string.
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
}

TEST(VcdWriter, ReportsAFailedWrite)
{
    // Writes to this device fail with "no space left". The few bytes of this test fit in the stdio
    // buffer, so the error is expected from flush() and not from the step calls outside the try.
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

