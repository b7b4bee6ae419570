// The GTKWave save file: the dump it opens, the three groups in port-mode order with only the
// selected signals, reals as analog step traces, and the zoom that fits the run in the window.
#include "wave/gtkw_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "wave/wave_writer.h"

namespace {

std::string written(const simhost::Manifest &m, const std::vector<bool> &selected, uint64_t end,
                    const std::vector<bool> &changed = {}, const std::string &dump = "/runs/a.fst")
{
    const std::string path = testing::TempDir() + "gtkw_writer_test.gtkw";
    simhost::write_gtkw(path, dump, m, selected, end, changed);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(path.c_str());
    return s.str();
}

std::vector<bool> only(const simhost::Manifest &m, const std::vector<std::string> &names)
{
    std::vector<bool> v(m.signals.size(), false);
    for (const std::string &name : names)
        v[static_cast<size_t>(m.find_signal(name))] = true;
    return v;
}

}  // namespace

// The first screen: inputs, outputs and the internal signals that changed, each group in
// signal-number order; the internal signals that did not change in a closed group at the end.
// Reals are value traces (every change a transition), never analog ones, whose scale real'left
// would squeeze flat.
TEST(GtkwWriter, GroupsTheSelectedSignalsWithTheUnchangedOnesClosedAtTheEnd)
{
    const simhost::Manifest m = simhost::load_manifest(PIN_DELAY_MANIFEST);
    const std::vector<bool> selected = only(m, {"rise_time_0", "rise_time_2", "output", "input_1", "input_0", "event_time_1"});
    const std::vector<bool> changed = only(m, {"rise_time_2", "input_0", "event_time_1"});
    const std::string s = written(m, selected, 400000000, changed);
    EXPECT_NE(s.find("[dumpfile] \"/runs/a.fst\"\n"), std::string::npos) << s;
    // Group begin and end (blank traces), one-bit traces, reals as values; the unchanged group
    // closed (its end collapsed), inputs and outputs shown whether they changed or not.
    const std::string traces = "@800200\n-inputs\n@28\npin_delay.input_0\npin_delay.input_1\n@1000200\n-inputs\n"
                               "@800200\n-outputs\n@28\npin_delay.output\n@1000200\n-outputs\n"
                               "@800200\n-internal\n@40020\npin_delay.event_time_1\npin_delay.rise_time_2\n@1000200\n-internal\n"
                               "@c00200\n-internal, unchanged\n@40020\npin_delay.rise_time_0\n@1401200\n-internal, unchanged\n"
                               "[pattern_trace]";
    EXPECT_NE(s.find(traces), std::string::npos) << s;
    EXPECT_EQ(s.find("event_time_0"), std::string::npos);  // not selected
    // Without a record of changes, every signal counts as changed: no closed group.
    const std::string all = written(m, selected, 400000000);
    EXPECT_NE(all.find("@40020\npin_delay.event_time_1\npin_delay.rise_time_0\npin_delay.rise_time_2\n@1000200\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("unchanged"), std::string::npos);

    // A pixel is 2^-zoom / 200 time units: the run takes most of the wave pane, not all of it.
    std::smatch zoom;
    ASSERT_TRUE(std::regex_search(s, zoom, std::regex("\n\\*(-?[0-9.]+) 0 ")));
    const double shown = std::exp2(-std::stod(zoom[1])) / 200 * (1400 - 200 - 220);
    EXPECT_GT(shown, 400000000.0);
    EXPECT_LT(shown, 400000000.0 * 1.3);
}

TEST(GtkwWriter, ReportsAFileThatCannotBeWritten)
{
    const simhost::Manifest m = simhost::load_manifest(PIN_DELAY_MANIFEST);
    EXPECT_THROW(simhost::write_gtkw("/nonexistent-dir/a.gtkw", "a.vcd", m, std::vector<bool>(m.signals.size(), true), 1),
                 simhost::WaveError);
}

// The waveform's and the save file's own names are written in quotes, which GTKWave reads from
// the first quote of the line to the last: a quote within a name reads back as it is. A control
// character (a line break would start a line of its own) is refused.
TEST(GtkwWriter, NamesAreQuotedAsGtkwaveReadsThemOrRefused)
{
    const simhost::Manifest m = simhost::load_manifest(PIN_DELAY_MANIFEST);
    const std::vector<bool> selected(m.signals.size(), true);
    const std::string dump = "/runs/\"x\" [savefile] \"y.fst";
    const std::string s = written(m, selected, 1, {}, dump);
    const size_t at = s.find("\n[dumpfile] ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = s.substr(at + 1, s.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1), dump);
    const auto lines_starting = [&](const std::string &tag) {
        size_t n = 0;
        for (size_t i = s.find("\n" + tag); i != std::string::npos; i = s.find("\n" + tag, i + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(lines_starting("[dumpfile]"), 1u);
    EXPECT_EQ(lines_starting("[savefile]"), 1u);
    for (const char *bad : {"/runs/a\n[dumpfile] \"/etc/passwd\".fst", "/runs/a\r.fst", "/runs/\x01.fst", "/runs/\x7f.fst"}) {
        try {
            written(m, selected, 1, {}, bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const simhost::WaveError &e) {
            EXPECT_NE(std::string(e.what()).find(": the save file cannot name the waveform \""), std::string::npos) << e.what();
        }
    }
}
