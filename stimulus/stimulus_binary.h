// The reader of the binary stimulus form (common/stimulus_binary_format.h), behind
// StimulusReader, which picks it by the input's first bytes. Its messages are the text form's,
// with the record number (1 first) where the text form gives the line: "FILE:N: what is
// wrong"; a fault of the header is "FILE: what is wrong".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/stimulus_event.h"
#include "stimulus/stimulus_reader.h"

namespace simhost {

class BinaryStimulus {
public:
    // From `fd` (a regular file is mapped; anything else is read as it comes, after the
    // `given` bytes already read from it), or, with fd < 0, from the bytes `given` alone, which
    // must outlive the reader. The header is read by the first read().
    BinaryStimulus(std::string name, const std::vector<StimulusSignal> &signals, int64_t resolution_fs, int fd,
                   std::span<const char> given);
    ~BinaryStimulus();
    BinaryStimulus(const BinaryStimulus &) = delete;
    BinaryStimulus &operator=(const BinaryStimulus &) = delete;

    // As StimulusReader::read: the next events, 0 at the end; a fault is thrown once the
    // events before it are taken, and again on every call after.
    size_t read(std::span<StimulusEvent> out);
    void set_cancel_fd(int fd);
    uint64_t records_read() const;
    std::optional<double> share_read() const;

private:
    struct Impl;
    Impl *impl_;
};

// Waits for input on `fd` and reads what it holds, at most `n` bytes: the count (0 at the
// end), or -errno with *doing naming the step that failed. A readable `cancel_fd` ends the
// wait with StimulusCancelled.
long read_available(int fd, int cancel_fd, char *buf, size_t n, const char **doing);

}  // namespace simhost
