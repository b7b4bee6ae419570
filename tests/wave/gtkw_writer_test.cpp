// The GTKWave save file: the dump it opens, the three groups in port-mode order with only the
// selected signals, reals as analog step traces, and the zoom that fits the run in the window.
#include "wave/gtkw_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "wave/wave_writer.h"

namespace {

std::string written(const simhost::Manifest &m, const std::vector<bool> &selected, uint64_t end)
{
    const std::string path = testing::TempDir() + "gtkw_writer_test.gtkw";
    simhost::write_gtkw(path, "/runs/a.fst", m, selected, end);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(path.c_str());
    return s.str();
}

}  // namespace

TEST(GtkwWriter, GroupsTheSelectedSignalsAndShowsRealsAsAnalogSteps)
{
    const simhost::Manifest m = simhost::load_manifest(PIN_DELAY_MANIFEST);
    std::vector<bool> selected(m.signals.size(), false);
    const auto select = [&](const std::string &name) {
        for (size_t i = 0; i < m.signals.size(); ++i)
            if (m.signals[i].name == name)
                selected[i] = true;
    };
    for (const char *name : {"rise_time_0", "output", "input_1", "input_0"})
        select(name);
    const std::string s = written(m, selected, 400000000);
    EXPECT_NE(s.find("[dumpfile] \"/runs/a.fst\"\n"), std::string::npos) << s;
    // Group begin and end (blank traces), one-bit traces, a real with three blank rows below.
    const std::string traces = "@800200\n-inputs\n@28\npin_delay.input_0\npin_delay.input_1\n@1000200\n-inputs\n"
                               "@800200\n-outputs\n@28\npin_delay.output\n@1000200\n-outputs\n"
                               "@800200\n-internal\n@48020\npin_delay.rise_time_0\n@20000\n-\n-\n-\n@1000200\n-internal\n";
    EXPECT_NE(s.find(traces), std::string::npos) << s;
    EXPECT_EQ(s.find("event_time"), std::string::npos);  // not selected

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
