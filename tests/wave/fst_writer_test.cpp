// What the FST writer alone does, read back with GTKWave's own FST reader: the declarations'
// types and sizes, NaN payloads, a value changed and changed back within a step, the closing
// stamp's value, the file closed by flush(), a file that cannot be created. What it shares
// with the VCD writer is the writers' contract (writer_contract_test.cpp).
#include "wave/fst_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/tables.h"
#include "tests/wave/wave_trace.h"

using simhost::FstWriter;
using simhost::SignalType;
using simhost::WaveError;
using simhost::WaveSignal;
using wave_test::Change;
using wave_test::three;
using wave_test::logic;
using wave_test::read_fst;
using wave_test::real;
using wave_test::Trace;

namespace {

std::string temp_path(const char *name) { return testing::TempDir() + "fst_writer_test_" + name + ".fst"; }

}  // namespace

TEST(FstWriter, DeclaresStdUlogicAsOneBitRegistersAndRealsAsEightBytes)
{
    const std::string path = temp_path("header");
    {
        FstWriter w(path, "pin_delay", 1, three);
        w.flush();
    }
    std::vector<std::string> declarations;
    for (const wave_test::Var &v : read_fst(path).vars)
        declarations.push_back(v.declaration);
    EXPECT_EQ(declarations, (std::vector<std::string>{"reg 1 input_0", "reg 1 output", "real 8 event_time_0"}));
    std::remove(path.c_str());
}

TEST(FstWriter, KeepsANanPayloadAndWritesNothingForAValueChangedBackWithinAStep)
{
    const std::string path = temp_path("steps");
    const double nan_payload = std::bit_cast<double>(uint64_t{0x7ff8000000000001});
    {
        FstWriter w(path, "pin_delay", 1, three);
        w.begin_step(3);
        w.value_real(2, nan_payload);
        w.end_step();
        w.begin_step(7);  // changed and back within the step
        w.value_std_ulogic(1, 2);
        w.value_std_ulogic(1, 0);
        w.end_step();
        w.begin_step(9);
        w.value_std_ulogic(1, 4);
        w.end_step();
    }
    const Trace t = read_fst(path);
    EXPECT_EQ(t.changes, (std::vector<Change>{logic(0, "input_0", "U"), logic(0, "output", "U"),
                                              real(0, "event_time_0", simhost::real_left),
                                              real(3, "event_time_0", nan_payload), logic(9, "output", "Z")}));
    std::remove(path.c_str());
}

TEST(FstWriter, TheClosingStampCarriesTheFirstSignalsValueAgain)
{
    const std::string path = temp_path("finish");
    for (const int64_t stop : {int64_t{1000}, int64_t{20}}) {
        {
            FstWriter w(path, "pin_delay", 1, three);
            w.begin_step(20);
            w.value_std_ulogic(0, 3);
            w.end_step();
            w.finish(stop);
            w.flush();
        }
        const Trace t = read_fst(path);
        EXPECT_EQ(t.end_time, static_cast<uint64_t>(stop));
        // The stamp carries the first signal's value again, unchanged.
        EXPECT_EQ(t.changes.back(), logic(static_cast<uint64_t>(stop), "input_0", "1"));
    }
    {
        FstWriter w(path, "pin_delay", 1, three);  // a run in which nothing changed
        w.finish(50);
        w.flush();
    }
    const Trace t = read_fst(path);
    EXPECT_EQ(t.end_time, 50u);
    EXPECT_EQ(t.changes.front(), logic(0, "input_0", "U"));
    EXPECT_EQ(t.changes.back(), logic(50, "input_0", "U"));
    std::remove(path.c_str());
}

TEST(FstWriter, FlushClosesTheFileAndAStepAfterItIsAnError)
{
    const std::string path = temp_path("partial");
    FstWriter w(path, "pin_delay", 1, three);
    w.begin_step(4);
    w.value_std_ulogic(0, 3);
    w.end_step();
    w.flush();
    EXPECT_EQ(read_fst(path).end_time, 4u);
    EXPECT_THROW(w.begin_step(9), std::logic_error);
    EXPECT_THROW(w.finish(9), std::logic_error);
    std::remove(path.c_str());
}

TEST(FstWriter, RejectsAFileThatCannotBeCreated)
{
    EXPECT_THROW(FstWriter("/nonexistent-dir/x.fst", "m", 1, three), WaveError);
}
