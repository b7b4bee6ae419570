// What a waveform writer is told of a run: the signals once, then the values at the end of each
// finished time step. VcdWriter implements it; a run can feed several writers at once.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "wave/signal_selection.h"

namespace simhost {

// A failed write (disk full, closed pipe, ...); what() is one line.
class WaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An output that may not be opened: it cannot be created, is not a regular file (standard
// output and devices such as /dev/null aside), or another process is writing it. Bad input
// of the run (the command's exit 2); nothing was written.
class OutputError : public WaveError {
public:
    using WaveError::WaveError;
};

// What a waveform holds after a failed write made its writer cut it back.
struct CutBack {
    bool valid;                   // false: not even the header was written whole; the file is empty
    std::optional<int64_t> step;  // complete up to this step (nullopt: no time step)
};

class WaveWriter {
public:
    virtual ~WaveWriter() = default;

    // Values at the end of one finished time step (after its delta cycles), steps in
    // increasing order. Any signal that may have changed during the step is reported, by its
    // index among the signals; a writer keeps only real changes.
    virtual void begin_step(int64_t step) = 0;
    virtual void value_std_ulogic(size_t signal, int32_t code) = 0;
    virtual void value_real(size_t signal, double value) = 0;
    virtual void end_step() = 0;

    // Writes out everything up to the last end_step(): the file is then valid and complete up
    // to that step. Throws WaveError if a write failed, now or earlier.
    virtual void flush() = 0;

    // The run ended at `end_step` (the stop time, or the last step): a writer that records
    // the end of a run writes it here.
    virtual void finish(int64_t end_step) { (void)end_step; }

    // After a failed write: what the file was cut back to, if it was.
    virtual std::optional<CutBack> cut_back() const { return std::nullopt; }
};

}  // namespace simhost
