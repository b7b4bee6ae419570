// Streaming reader of stimulus files: one input event a line,
//   <time> <unit> [+<delta>] <signal> <value>      # comment
// time: a non-negative integer; unit: fs ps ns us ms sec; +delta: the delta cycle at that
// time (default 0); signal: an input port; value: for a std_ulogic port one of
// U X 0 1 Z W L H -, for a real port a decimal real literal (1.5, -2.0e-3, 1_000.0, 3; finite:
// no inf or nan). Lines come in non-decreasing (time, delta) order with at most one event per
// signal per (time, delta). Units and signal names are case-insensitive (VHDL identifiers);
// values are not, but for a real's exponent letter. A file may hold no events at all.
// An input that begins with the binary form's magic (common/stimulus_binary_format.h) is read
// as that form instead (stimulus/stimulus_binary.h), with the same faults.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/stimulus_event.h"

namespace simhost {

// What the reader needs to know of the model's signals.
struct StimulusSignal {
    std::string name;
    int32_t number;
    bool is_input;
    bool is_real = false;  // a real port: its values are real literals
};

// A stimulus held in memory (tests, fuzzing): `name` stands for the file name in messages.
struct StimulusText {
    std::string name;
    std::string_view text;  // not copied: must outlive the reader
};

class StimulusReader {
public:
    // Opens `path`, "-" for standard input ("<stdin>" in messages); StimulusError if missing
    // or unreadable. Memory does not grow with the file's length: the file is read in blocks
    // and events one at a time.
    StimulusReader(const std::string &path, const std::vector<StimulusSignal> &signals, int64_t resolution_fs);
    StimulusReader(const StimulusText &text, const std::vector<StimulusSignal> &signals, int64_t resolution_fs);
    ~StimulusReader();
    StimulusReader(const StimulusReader &) = delete;
    StimulusReader &operator=(const StimulusReader &) = delete;

    // The next event, or nullopt at the end of the file. Throws StimulusError on a bad line,
    // an out-of-order or duplicate event, or a binary file that is not the binary form.
    // After a throw the reader stays at the fault: calling again throws again.
    std::optional<StimulusEvent> next();

    // The next events, as many as fit in `out`: fewer at the end of the file, before a fault
    // (which the next call throws), or when a pipe has no more input for now. 0 at the end.
    size_t read(std::span<StimulusEvent> out);

    // While reading a file, a readable `fd` (a pipe's read end) ends any wait for more input
    // with StimulusCancelled: a thread reading a slow pipe can be stopped.
    void set_cancel_fd(int fd);

    // Lines read so far.
    uint64_t line() const;

    // The share of the input read so far, 0 to 1, or nullopt when its size is unknown (a
    // pipe). May be called from another thread than the reading one.
    std::optional<double> share_read() const;

private:
    struct Impl;
    Impl *impl_;
};

}  // namespace simhost
