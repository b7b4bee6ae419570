// What every waveform writer promises, run on the VCD and the FST writer alike and checked on
// the file read back: the scope, the selected signals and the time unit; the initial values at
// time 0; the values at the end of each step, only where they changed; the nine std_ulogic
// values and reals bit for bit; a flush that keeps the finished steps only; the end of the run
// stamped after the last step; the order of calls. What one format alone does is tested in
// vcd_writer_test.cpp and fst_writer_test.cpp.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/tables.h"
#include "tests/support/file_contents.h"
#include "tests/wave/wave_trace.h"
#include "wave/fst_writer.h"
#include "wave/vcd_writer.h"

using simhost::SignalType;
using simhost::WaveSignal;
using simhost::WaveWriter;
using wave_test::Change;
using wave_test::three;
using wave_test::logic;
using wave_test::real;
using wave_test::Trace;

// The formats, at global scope: their names are the CTest names' type parameter
// (WriterContract.<test><Vcd>). Each opens a writer on a scratch file of its own (a new one for
// each writer opened) and reads the file back.
struct Vcd {
    std::FILE *file = nullptr;
    ~Vcd()
    {
        if (file)
            std::fclose(file);
    }
    std::unique_ptr<WaveWriter> open(const std::string &scope, int64_t resolution_fs, const std::vector<WaveSignal> &s)
    {
        if (file)
            std::fclose(file);
        file = std::tmpfile();
        return std::make_unique<simhost::VcdWriter>(file, scope, resolution_fs, s);
    }
    Trace read() { return wave_test::read_vcd(fake::contents(file)); }
};

struct Fst {
    std::string path = testing::TempDir() + "writer_contract_test_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + ".fst";
    ~Fst() { std::remove(path.c_str()); }
    std::unique_ptr<WaveWriter> open(const std::string &scope, int64_t resolution_fs, const std::vector<WaveSignal> &s)
    {
        return std::make_unique<simhost::FstWriter>(path, scope, resolution_fs, s);
    }
    Trace read() { return wave_test::read_fst(path); }
};

namespace {

// Where every run of `three` starts.
const std::vector<Change> three_initial = {logic(0, "input_0", "U"), logic(0, "output", "U"),
                                           real(0, "event_time_0", simhost::real_left)};

std::vector<Change> before(const Trace &t, uint64_t time)
{
    std::vector<Change> c;
    for (const Change &ch : t.changes)
        if (ch.time < time)
            c.push_back(ch);
    return c;
}

}  // namespace

template <class Format>
class WriterContract : public testing::Test {
protected:
    Format format;
    std::unique_ptr<WaveWriter> open(const std::vector<WaveSignal> &s = three, int64_t resolution_fs = 1)
    {
        return format.open("pin_delay", resolution_fs, s);
    }
};

using Formats = testing::Types<Vcd, Fst>;
TYPED_TEST_SUITE(WriterContract, Formats);

TYPED_TEST(WriterContract, DeclaresTheScopeAndTheSelectedSignalsInOrder)
{
    std::vector<WaveSignal> s = three;
    s.insert(s.begin() + 1, {"fall_time_0", SignalType::real, false, 0});
    s[2].selected = false;  // output
    {
        auto w = this->open(s);
        w->begin_step(3);
        w->value_real(1, 2.5);       // not selected: ignored
        w->value_std_ulogic(2, 3);   // not selected: ignored
        w->value_real(3, 2.5);
        w->end_step();
        w->flush();
    }
    const Trace t = this->format.read();
    EXPECT_EQ(t.scope, "pin_delay");
    EXPECT_EQ(t.signals(), (std::vector<std::string>{"std_ulogic input_0", "real event_time_0"}));
    EXPECT_EQ(t.changes, (std::vector<Change>{logic(0, "input_0", "U"), real(0, "event_time_0", simhost::real_left),
                                              real(3, "event_time_0", 2.5)}));
}

TYPED_TEST(WriterContract, TimeUnitIsTheResolutionOrOneFemtosecondWithTimesMultipliedOut)
{
    struct Case {
        int64_t resolution_fs;
        uint64_t timescale_fs, time_of_step_4;
    } cases[] = {{1, 1, 4},
                 {10000, 10000, 4},
                 {1000000000000000, 1000000000000000, 4},
                 {25, 1, 100},  // no power of ten: 1 fs
                 {2000, 1, 8000}};
    for (const Case &c : cases) {
        {
            auto w = this->open(three, c.resolution_fs);
            w->begin_step(4);
            w->value_std_ulogic(0, 3);
            w->end_step();
            w->flush();
        }
        const Trace t = this->format.read();
        EXPECT_EQ(t.timescale_fs, c.timescale_fs) << c.resolution_fs << " fs";
        EXPECT_EQ(t.changes.back(), logic(c.time_of_step_4, "input_0", "1")) << c.resolution_fs << " fs";
    }
}

TYPED_TEST(WriterContract, HoldsTheInitialValuesAtZeroWhenTheFirstStepIsLaterOrNone)
{
    std::vector<WaveSignal> s = three;
    s[0].initial = 2;
    {
        auto w = this->open(s);
        w->flush();  // no step: a complete file of the initial values
    }
    std::vector<Change> initial = three_initial;
    initial[0] = logic(0, "input_0", "0");
    EXPECT_EQ(this->format.read().changes, initial);
    EXPECT_EQ(this->format.read().end_time, 0u);
    {
        auto w = this->open(s);
        w->begin_step(7);
        w->value_std_ulogic(0, 3);
        w->end_step();
        w->flush();
    }
    initial.push_back(logic(7, "input_0", "1"));
    EXPECT_EQ(this->format.read().changes, initial);
}

TYPED_TEST(WriterContract, StepZeroGivesTheValuesAfterItsDeltasAndUnchangedStepsWriteNothing)
{
    {
        auto w = this->open();
        w->begin_step(0);  // input_0 glitched and settled at '1'
        w->value_std_ulogic(0, 2);
        w->value_std_ulogic(0, 3);
        w->value_real(2, 0.0);
        w->end_step();
        w->begin_step(5);  // reported, unchanged
        w->value_std_ulogic(0, 3);
        w->value_real(2, 0.0);
        w->end_step();
        w->begin_step(9);
        w->value_std_ulogic(1, 4);
        w->value_real(2, -0.0);  // another bit pattern than +0
        w->end_step();
        w->flush();
    }
    const Trace t = this->format.read();
    EXPECT_EQ(t.changes, (std::vector<Change>{logic(0, "input_0", "1"), logic(0, "output", "U"),
                                              real(0, "event_time_0", 0.0), logic(9, "output", "Z"),
                                              real(9, "event_time_0", -0.0)}));
    EXPECT_EQ(t.end_time, 9u);
}

TYPED_TEST(WriterContract, WritesTheNineStdUlogicValuesAndRealsBitForBit)
{
    const double reals[] = {0.0,
                            -0.0,
                            1e-8,
                            2.3e-8 + 1e-15,
                            5e-324,
                            2.2250738585072014e-308,
                            std::numeric_limits<double>::infinity(),
                            0.1,
                            1.0 / 3,
                            1.7976931348623157e308,
                            -1.7976931348623157e308,
                            123456789.123456789,
                            std::nextafter(1.0, 2.0)};
    const size_t n_reals = std::size(reals);
    std::vector<Change> expect = three_initial;
    {
        auto w = this->open(three, 1000);
        for (int32_t k = 0; k < 18; ++k) {
            const int64_t step = 10 * (k + 1);
            const int32_t code = (k + 1) % 9;  // X 0 1 Z W L H - U, twice
            w->begin_step(step);
            w->value_std_ulogic(0, code);
            w->value_std_ulogic(1, 3);  // '1' from step 10 on: one change only
            w->value_real(2, reals[k % n_reals]);
            w->end_step();
            expect.push_back(logic(step, "input_0", std::string(1, simhost::std_ulogic_chars[code])));
            if (k == 0)
                expect.push_back(logic(step, "output", "1"));
            expect.push_back(real(step, "event_time_0", reals[k % n_reals]));
        }
        w->flush();
    }
    EXPECT_EQ(this->format.read().changes, expect);
}

TYPED_TEST(WriterContract, FlushInsideAStepKeepsTheFinishedStepsOnly)
{
    auto w = this->open();
    w->begin_step(4);
    w->value_std_ulogic(0, 3);
    w->end_step();
    w->begin_step(8);  // a fault here: this step never ends
    w->value_std_ulogic(0, 2);
    w->value_real(2, 1.0);
    w->flush();
    const Trace t = this->format.read();
    std::vector<Change> expect = three_initial;
    expect.push_back(logic(4, "input_0", "1"));
    EXPECT_EQ(t.changes, expect);
    EXPECT_EQ(t.end_time, 4u);
}

TYPED_TEST(WriterContract, FinishStampsTheEndOfTheRunOnlyAfterTheLastStep)
{
    std::vector<Change> expect = three_initial;
    expect.push_back(logic(3, "input_0", "1"));
    // At the last step begun (a run without --stop-time), no stamp: the file ends at the last
    // change.
    for (const auto &[stop, end] : {std::pair<int64_t, uint64_t>{9, 9}, {6, 3}}) {
        {
            auto w = this->open();
            w->begin_step(3);
            w->value_std_ulogic(0, 3);
            w->end_step();
            w->begin_step(6);  // no change
            w->end_step();
            w->finish(stop);
            w->flush();
        }
        const Trace t = this->format.read();
        EXPECT_EQ(t.end_time, end) << stop;
        EXPECT_EQ(before(t, 7), expect) << stop;  // up to the last step
    }
    {
        auto w = this->open();  // a run without a step
        w->finish(50);
        w->flush();
    }
    const Trace t = this->format.read();
    EXPECT_EQ(t.end_time, 50u);
    EXPECT_EQ(before(t, 50), three_initial);
}

TYPED_TEST(WriterContract, RejectsStepsOutOfOrderAndValuesOutsideAStep)
{
    auto w = this->open();
    EXPECT_THROW(w->value_std_ulogic(0, 1), std::logic_error);
    w->begin_step(5);
    EXPECT_THROW(w->begin_step(6), std::logic_error);
    EXPECT_THROW(w->value_real(3, 1.0), std::logic_error);  // no signal 3
    EXPECT_THROW(w->finish(7), std::logic_error);
    w->end_step();
    EXPECT_THROW(w->begin_step(5), std::logic_error);
    EXPECT_THROW(w->value_std_ulogic(0, 1), std::logic_error);
    EXPECT_THROW(w->end_step(), std::logic_error);
    w->flush();
}
