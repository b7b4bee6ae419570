// A stimulus in memory read through the reader, for the stimulus tests: every event, or the
// message of its first fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stimulus/stimulus_reader.h"

namespace fake {

inline std::vector<simhost::StimulusEvent> read_text(const std::string &text,
                                                     const std::vector<simhost::StimulusSignal> &signals,
                                                     int64_t resolution_fs = 1)
{
    simhost::StimulusReader r(simhost::StimulusText{"s.stim", text}, signals, resolution_fs);
    std::vector<simhost::StimulusEvent> events;
    while (auto e = r.next())
        events.push_back(*e);
    return events;
}

// "" if `text` reads to its end.
inline std::string first_text_fault(const std::string &text, const std::vector<simhost::StimulusSignal> &signals,
                                    int64_t resolution_fs = 1)
{
    try {
        read_text(text, signals, resolution_fs);
    } catch (const simhost::StimulusError &e) {
        return e.what();
    }
    return "";
}

}  // namespace fake
