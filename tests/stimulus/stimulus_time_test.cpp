// A stimulus line's time against the one time parser (common/sim_time.h): the reader has its
// own parse of the line (a fast one for the usual form), and for every integer time with a
// VHDL unit it must give what parse_time gives, or refuse what parse_time refuses, both on the
// first line and on a line deep in a longer text.
#include "stimulus/stimulus_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sim_time.h"

namespace {

using simhost::ParsedTime;
using simhost::StimulusError;
using simhost::StimulusReader;
using simhost::StimulusSignal;
using simhost::StimulusText;

const std::vector<StimulusSignal> signals = {{"input_0", 0, true}};

// The time of the last line's event in fs (resolution 1), or -1 when the reader refuses it.
int64_t read_time(const std::string &text)
{
    try {
        StimulusReader r(StimulusText{"s.stim", text}, signals, 1);
        int64_t last = -1;
        while (auto e = r.next())
            last = e->step;
        return last;
    } catch (const StimulusError &) {
        return -1;
    }
}

TEST(StimulusTime, ReadsEachIntegerTimeAsTheOneTimeParserDoes)
{
    const char *const times[] = {
        "0 fs", "1 fs", "12 ns", "12 NS", "7 Sec", "3 us", "5 ms", "999 ps", "0000 fs", "000012 ns",
        "9223372036854775807 fs", "9223372036854775808 fs", "9223372 ms", "9223 sec", "9224 sec",
        "99999999999999999999999 fs", "18446744073709551616 ps",
    };
    // Past the first line, and not within the last bytes of the text: the reader's usual road.
    const std::string deep_head = "# a first line, long enough to be passed by\n";
    const std::string deep_tail = "\n# " + std::string(80, '-') + "\n";
    for (const char *t : times) {
        const ParsedTime p = simhost::parse_time(t);
        const int64_t expected = p.status == ParsedTime::ok ? p.fs : -1;
        const std::string line = std::string(t) + " input_0 1";
        EXPECT_EQ(read_time(line + "\n"), expected) << t;
        EXPECT_EQ(read_time(deep_head + line + deep_tail), expected) << t << " (past the first line)";
    }
}

}  // namespace
