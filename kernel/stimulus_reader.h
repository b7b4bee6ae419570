// Streaming reader of stimulus files: one input event a line,
//   <time> <unit> [+<delta>] <signal> <value>      # comment
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

// A fault in a stimulus file; what() is one line, "FILE:LINE: what is wrong".
class StimulusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StimulusEvent {
    int64_t step;     // time in host steps (femtoseconds / resolution)
    uint32_t delta;   // delta cycle at that time, 0 first
    int32_t signal;   // signal number of an input port
    int32_t code;     // std_ulogic code 0..8
};

// What the reader needs to know of the model's signals.
struct StimulusSignal {
    std::string name;
    int32_t number;
    bool is_input;
};

class StimulusReader {
public:
    // Opens `path` (StimulusError if missing or unreadable). Memory does not grow with the
    // file's length: events are read one at a time.
    StimulusReader(const std::string &path, const std::vector<StimulusSignal> &signals, int64_t resolution_fs);
    ~StimulusReader();
    StimulusReader(const StimulusReader &) = delete;
    StimulusReader &operator=(const StimulusReader &) = delete;

    // The next event, or nullopt at the end of the file. Throws StimulusError on a bad line,
    // an out-of-order or duplicate event, a binary or an empty file.
    std::optional<StimulusEvent> next();

private:
    struct Impl;
    Impl *impl_;
};

}  // namespace simhost
