// The FST writer, read back with GTKWave's own FST reader: scope, names, types and time scale,
// the nine std_ulogic values, reals bit for bit, change-only steps, the closing time stamp,
// and a file closed in the middle of a step.
#include "wave/fst_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fstapi.h>

#include "common/tables.h"

#include "tests/support/double_bits.h"

using simhost::FstWriter;
using simhost::SignalType;
using simhost::WaveError;
using simhost::WaveSignal;

namespace {

const uint64_t real_left_bits = std::bit_cast<uint64_t>(simhost::real_left);

const std::vector<WaveSignal> three = {
    {"input_0", SignalType::std_ulogic, true, 0},
    {"output", SignalType::std_ulogic, true, 0},
    {"event_time_0", SignalType::real, true, real_left_bits},
};

// One value change as the reader reports it: a one-character std_ulogic value, or a double.
struct Change {
    uint64_t time;
    std::string var;
    std::string text;  // std_ulogic value
    uint64_t bits = 0;  // real
    bool operator==(const Change &) const = default;
};

void PrintTo(const Change &c, std::ostream *os)
{
    *os << "#" << c.time << " " << c.var << "=" << (c.text.empty() ? fake::hex(std::bit_cast<double>(c.bits)) : c.text);
}

struct Contents {
    std::string scope;
    std::vector<std::string> vars;  // "reg 1 input_0", "real 8 event_time_0" (bits, bytes)
    int timescale = 0;
    uint64_t end_time = 0;
    std::vector<Change> changes;
};

Contents read_fst(const std::string &path)
{
    Contents c;
    void *r = fstReaderOpen(path.c_str());
    if (!r) {
        ADD_FAILURE() << path << " does not open as an FST";
        return c;
    }
    c.timescale = fstReaderGetTimescale(r);
    c.end_time = fstReaderGetEndTime(r);
    std::vector<std::string> names(fstReaderGetMaxHandle(r) + 1);
    std::vector<bool> real(names.size());
    while (const fstHier *h = fstReaderIterateHier(r)) {
        if (h->htyp == FST_HT_SCOPE)
            c.scope += (c.scope.empty() ? "" : ".") + std::string(h->u.scope.name);
        if (h->htyp == FST_HT_VAR) {
            const bool is_real = h->u.var.typ == FST_VT_VCD_REAL;
            c.vars.push_back((is_real ? "real " : h->u.var.typ == FST_VT_VCD_REG ? "reg " : "other ") +
                             std::to_string(h->u.var.length) + " " + h->u.var.name);
            names.at(h->u.var.handle) = h->u.var.name;
            real.at(h->u.var.handle) = is_real;
        }
    }
    struct Sink {
        Contents &c;
        const std::vector<std::string> &names;
        const std::vector<bool> &real;
    } sink{c, names, real};
    fstReaderSetFacProcessMaskAll(r);
    fstReaderIterBlocksSetNativeDoublesOnCallback(r, 1);
    fstReaderIterBlocks(
        r,
        [](void *user, uint64_t time, fstHandle h, const unsigned char *value) {
            Sink &s = *static_cast<Sink *>(user);
            Change ch{time, s.names[h], ""};
            if (s.real[h])
                std::memcpy(&ch.bits, value, sizeof ch.bits);
            else
                ch.text = std::string(reinterpret_cast<const char *>(value), 1);
            s.c.changes.push_back(ch);
        },
        &sink, nullptr);
    fstReaderClose(r);
    // The nine-state letters come back in lower case; the order within a time is the reader's.
    for (Change &ch : c.changes)
        for (char &l : ch.text)
            l = static_cast<char>(std::toupper(static_cast<unsigned char>(l)));
    std::stable_sort(c.changes.begin(), c.changes.end(), [&](const Change &a, const Change &b) {
        return a.time != b.time ? a.time < b.time : std::find(names.begin(), names.end(), a.var) < std::find(names.begin(), names.end(), b.var);
    });
    return c;
}

std::string temp_path(const char *name) { return testing::TempDir() + "fst_writer_test_" + name + ".fst"; }

Change logic(uint64_t t, const char *var, const char *v) { return {t, var, v}; }
Change real(uint64_t t, const char *var, double d) { return {t, var, "", std::bit_cast<uint64_t>(d)}; }

}  // namespace

TEST(FstWriter, HoldsTheScopeNamesTypesAndTimescaleOfTheVcd)
{
    const std::string path = temp_path("header");
    for (const auto &[resolution_fs, exponent] : {std::pair<int64_t, int>{1, -15}, {10000, -11}, {1000000000000000, 0}}) {
        {
            FstWriter w(path, "pin_delay", resolution_fs, three);
            w.flush();
        }
        const Contents c = read_fst(path);
        EXPECT_EQ(c.scope, "pin_delay");
        EXPECT_EQ(c.vars, (std::vector<std::string>{"reg 1 input_0", "reg 1 output", "real 8 event_time_0"}));
        EXPECT_EQ(c.timescale, exponent) << resolution_fs << " fs";
        // No step: the initial values at 0 still make a complete file.
        EXPECT_EQ(c.changes, (std::vector<Change>{logic(0, "input_0", "U"), logic(0, "output", "U"),
                                                  real(0, "event_time_0", simhost::real_left)}));
    }
    std::remove(path.c_str());
}

TEST(FstWriter, WritesTheNineStdUlogicValuesAndRealsBitForBit)
{
    const std::string path = temp_path("values");
    const double reals[] = {0.0, -0.0, 1e-8, 5e-324, std::numeric_limits<double>::infinity(),
                            std::bit_cast<double>(uint64_t{0x7ff8000000000001}), 0.1, 1.0 / 3};
    std::vector<Change> expect = {logic(0, "input_0", "U"), logic(0, "output", "U"),
                                  real(0, "event_time_0", simhost::real_left)};
    {
        FstWriter w(path, "pin_delay", 1000, three);
        for (int32_t code = 0; code < 9; ++code) {
            const int64_t step = 10 * (code + 1);
            w.begin_step(step);
            w.value_std_ulogic(0, (code + 1) % 9);  // X 0 1 Z W L H - U
            w.value_std_ulogic(1, 3);               // '1' from step 10 on: one change only
            w.value_real(2, reals[code % 8]);
            w.end_step();
            expect.push_back(logic(step, "input_0", std::string(1, simhost::std_ulogic_chars[(code + 1) % 9]).c_str()));
            if (code == 0)
                expect.push_back(logic(step, "output", "1"));
            expect.push_back(real(step, "event_time_0", reals[code % 8]));
        }
    }
    EXPECT_EQ(read_fst(path).changes, expect);
    std::remove(path.c_str());
}

TEST(FstWriter, StepZeroGivesTheInitialValuesAndUnchangedStepsWriteNothing)
{
    const std::string path = temp_path("steps");
    {
        FstWriter w(path, "pin_delay", 1, three);
        w.begin_step(0);  // input_0 glitched and settled at '1'
        w.value_std_ulogic(0, 2);
        w.value_std_ulogic(0, 3);
        w.value_real(2, 0.0);
        w.end_step();
        w.begin_step(5);  // reported, unchanged
        w.value_std_ulogic(0, 3);
        w.end_step();
        w.begin_step(7);  // changed and back within the step
        w.value_std_ulogic(1, 2);
        w.value_std_ulogic(1, 0);
        w.end_step();
        w.begin_step(9);
        w.value_std_ulogic(1, 4);
        w.end_step();
    }
    const Contents c = read_fst(path);
    EXPECT_EQ(c.changes, (std::vector<Change>{logic(0, "input_0", "1"), logic(0, "output", "U"),
                                              real(0, "event_time_0", 0.0), logic(9, "output", "Z")}));
    EXPECT_EQ(c.end_time, 9u);
    std::remove(path.c_str());
}

TEST(FstWriter, LeavesOutUnselectedSignals)
{
    const std::string path = temp_path("selection");
    std::vector<WaveSignal> signals = three;
    signals[1].selected = false;
    {
        FstWriter w(path, "m", 1, signals);
        w.begin_step(3);
        w.value_std_ulogic(1, 3);
        w.value_real(2, 2.5);
        w.end_step();
    }
    const Contents c = read_fst(path);
    EXPECT_EQ(c.vars, (std::vector<std::string>{"reg 1 input_0", "real 8 event_time_0"}));
    EXPECT_EQ(c.changes.back(), real(3, "event_time_0", 2.5));
    std::remove(path.c_str());
}

TEST(FstWriter, FinishStampsTheEndTimeAfterTheLastChange)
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
        const Contents c = read_fst(path);
        EXPECT_EQ(c.end_time, static_cast<uint64_t>(stop));
        // The stamp carries the first signal's value again, unchanged.
        EXPECT_EQ(c.changes.back(), logic(static_cast<uint64_t>(stop), "input_0", "1"));
    }
    {
        FstWriter w(path, "pin_delay", 1, three);  // a run in which nothing changed
        w.finish(50);
        w.flush();
    }
    const Contents c = read_fst(path);
    EXPECT_EQ(c.end_time, 50u);
    EXPECT_EQ(c.changes.front(), logic(0, "input_0", "U"));
    EXPECT_EQ(c.changes.back(), logic(50, "input_0", "U"));
    std::remove(path.c_str());
}

TEST(FstWriter, FlushInsideAStepKeepsTheFinishedStepsOnly)
{
    const std::string path = temp_path("partial");
    FstWriter w(path, "pin_delay", 1, three);
    w.begin_step(4);
    w.value_std_ulogic(0, 3);
    w.end_step();
    w.begin_step(8);  // a fault here: this step never ends
    w.value_std_ulogic(0, 2);
    w.value_real(2, 1.0);
    w.flush();
    const Contents c = read_fst(path);
    EXPECT_EQ(c.changes.back(), logic(4, "input_0", "1"));
    EXPECT_EQ(c.end_time, 4u);
    EXPECT_THROW(w.begin_step(9), std::logic_error);
    std::remove(path.c_str());
}

TEST(FstWriter, RejectsAFileThatCannotBeCreatedAndStepsOutOfOrder)
{
    EXPECT_THROW(FstWriter("/nonexistent-dir/x.fst", "m", 1, three), WaveError);
    const std::string path = temp_path("order");
    FstWriter w(path, "m", 1, three);
    w.begin_step(5);
    EXPECT_THROW(w.begin_step(6), std::logic_error);
    w.end_step();
    EXPECT_THROW(w.begin_step(5), std::logic_error);
    EXPECT_THROW(w.value_std_ulogic(0, 1), std::logic_error);
    EXPECT_THROW(w.end_step(), std::logic_error);
    w.flush();
    std::remove(path.c_str());
}
