// Streaming VCD (IEEE 1364 section 18) writer with no $date, so runs compare byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace simhost {

enum class VcdKind { std_ulogic, real };

struct VcdSignal {
    std::string name;
    VcdKind kind;
};

class VcdWriter {
public:
    // Writes the header: $timescale (the resolution, e.g. "1 fs", "10 ps"), one
    // $scope module `scope`, one $var per signal (reg 1 / real 64), $enddefinitions.
    // Buffered; `out` stays owned by the caller.
    VcdWriter(std::FILE *out, const std::string &scope, int64_t resolution_fs, const std::vector<VcdSignal> &signals);

    ~VcdWriter();
    VcdWriter(const VcdWriter &) = delete;
    VcdWriter &operator=(const VcdWriter &) = delete;

    // Values at the end of one finished time step (after its delta cycles), in host steps.
    // The kernel reports every signal that had an event during the step; the writer keeps the
    // last value written of each and writes only real changes, and writes no "#t" for a step
    // without one. The first step (time 0) writes every signal, as $dumpvars.
    void begin_step(int64_t step);
    void value_std_ulogic(size_t index, int32_t code);
    void value_real(size_t index, double value);
    void end_step();

    // Flushes; the file is a valid VCD, complete up to the last end_step().
    void flush();

private:
    struct Impl;
    Impl *impl_;
};

}  // namespace simhost
