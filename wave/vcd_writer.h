// Streaming VCD (IEEE 1364 section 18) writer with no $date, so runs compare byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "wave/wave_writer.h"

namespace simhost {

// A failed write (disk full, closed pipe...).
class VcdError : public WaveError {
public:
    using WaveError::WaveError;
};

class VcdWriter : public WaveWriter {
public:
    // Writes the header: $timescale (the resolution, e.g. "1 fs", "10 ps"; a resolution that
    // is not 1, 10 or 100 of a unit gets "1 fs" and times in femtoseconds), one $scope module
    // `scope`, one $var per selected signal (reg 1 / real 64), $enddefinitions.
    // Buffered; `out` stays owned by the caller.
    VcdWriter(std::FILE *out, const std::string &scope, int64_t resolution_fs, const std::vector<WaveSignal> &signals);

    // Flushes what is complete; errors are not reported here (call flush() first).
    ~VcdWriter() override;
    VcdWriter(const VcdWriter &) = delete;
    VcdWriter &operator=(const VcdWriter &) = delete;

    // Values at the end of one finished time step (after its delta cycles), in host steps,
    // steps in increasing order. Report any signal that may have changed during the step (by
    // its index in `signals`); the writer keeps the last value written of each and writes only
    // real changes (reals compared by bit pattern), and writes no "#t" for a step without one.
    // The first step writes every selected signal in $dumpvars, at #0 (a first step after
    // time 0 is preceded by "#0 $dumpvars" of the initial values).
    void begin_step(int64_t step) override;
    void value_std_ulogic(size_t index, int32_t code) override;
    void value_real(size_t index, double value) override;
    void end_step() override;
    // A closing "#t" at `end_step` when it is later than the last step: the time the run
    // went to (--stop-time) beyond its last change.
    void finish(int64_t end_step) override;

    // Writes out everything up to the last end_step() (a step begun and not ended is held
    // back) and flushes `out`: the file is then a valid VCD, complete up to that step.
    // Throws VcdError if a write failed, now or earlier.
    void flush() override;

    // A regular file whose write failed is cut back to its last complete step, so that it
    // stays a valid VCD: here what it then holds.
    std::optional<CutBack> cut_back() const override;
    // The regular file `out` writes to, when the stream does not say (a stream of its own
    // over a descriptor): `fd`, from its current offset on. Before anything is written.
    void cut_back_through(int fd);

private:
    struct Impl;
    Impl *impl_;
};

// The VCD $timescale text of a resolution ("1 fs", "10 ps", "100 ns", "1 s"), or "" if it
// is not 1, 10 or 100 of a unit.
std::string vcd_timescale(int64_t resolution_fs);

}  // namespace simhost
