// A stimulus event as the stimulus reader gives it and the kernel applies it, and the errors
// of a stimulus: shared by the stimulus input, the cycle and the run above them.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>

namespace simhost {

// A fault in a stimulus file; what() is one line, "FILE:LINE: what is wrong" ("FILE: what is
// wrong" when the file cannot be opened or read).
class StimulusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Waiting for input was cancelled (StimulusReader::set_cancel_fd).
class StimulusCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "reading the stimulus was cancelled"; }
};

// Aligned to 8 on 32-bit x86 too, where a 64-bit member alone aligns to 4: the reader hands the
// events on in whole 8-byte words (stream_store).
struct alignas(8) StimulusEvent {
    int64_t step;     // time in host steps (femtoseconds / resolution)
    uint32_t delta;   // delta cycle at that time, 0 first
    int32_t signal;   // signal number of an input port
    // The value as new_transaction carries it: the std_ulogic code 0..8 for a std_ulogic
    // port, the double's bit pattern for a real one.
    uint64_t value;
    uint64_t line;    // line of the file it came from, 1 first
};

}  // namespace simhost
