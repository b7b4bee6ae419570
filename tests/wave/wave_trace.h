// A waveform file read back into one form for either format: the scope, the time unit, the
// declared signals and every value change the file holds, in file order within a time.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "wave/wave_writer.h"

namespace wave_test {

// The signals most tests write: input_0 and output (std_ulogic, initially 'U') and
// event_time_0 (real, initially real'left).
extern const std::vector<simhost::WaveSignal> three;

// One value change: a one-character std_ulogic value ("U" .. "-"), or a double's bits.
struct Change {
    uint64_t time;  // in the file's time unit
    std::string var;
    std::string text;   // std_ulogic value; empty for a real
    uint64_t bits = 0;  // real
    bool operator==(const Change &) const = default;
};

void PrintTo(const Change &c, std::ostream *os);

Change logic(uint64_t time, const std::string &var, const std::string &value);
Change real(uint64_t time, const std::string &var, double value);

struct Var {
    std::string name;
    bool real = false;
    std::string declaration;  // the format's own words: "reg 1 input_0", "real 8 event_time_0"
};

struct Trace {
    std::string scope;           // scopes joined by '.'
    uint64_t timescale_fs = 0;   // the file's time unit
    std::vector<Var> vars;
    std::vector<Change> changes;  // ordered by time, then by declaration
    uint64_t end_time = 0;        // the last time the file records

    // "std_ulogic input_0", "real event_time_0", ... in declaration order.
    std::vector<std::string> signals() const;
};

// A VCD as the VCD writer writes it (one item a line).
Trace read_vcd(const std::string &text);
// An FST, through the FST library's reader; its nine-state letters in upper case.
Trace read_fst(const std::string &path);

}  // namespace wave_test
