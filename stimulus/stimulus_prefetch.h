// Reads a stimulus ahead of the simulation, on a thread of its own, so that parsing the text
// overlaps the simulation cycles instead of adding to them.
#pragma once

#include <atomic>
#include <memory>
#include <span>

#include "stimulus/stimulus_reader.h"

namespace simhost {

class StimulusPrefetch {
public:
    // Starts reading `reader` (which must outlive this object and is not used elsewhere
    // meanwhile). At most a fixed number of events is read ahead: memory does not grow with
    // the stimulus.
    // With `give_up`, a wait for the next batch ends with StimulusCancelled once it is set
    // (by a signal handler, say): it is looked at every 20 ms while waiting.
    explicit StimulusPrefetch(StimulusReader &reader, const std::atomic<bool> *give_up = nullptr);
    // Stops the reading thread and waits for it; a wait for more input on a pipe is cut short.
    ~StimulusPrefetch();
    StimulusPrefetch(const StimulusPrefetch &) = delete;
    StimulusPrefetch &operator=(const StimulusPrefetch &) = delete;

    // The events read ahead and not yet taken, in the reader's order, all taken by this call:
    // at least one, none at the end. A fault the reader threw comes out as the same exception
    // once the events before it have been taken, and again on every call after that, as the
    // reader itself does. Valid until the next call.
    std::span<const StimulusEvent> batch()
    {
        if (pos_ == end_ && !refill())
            return {};
        const std::span<const StimulusEvent> out(pos_, end_);
        pos_ = end_;
        return out;
    }

private:
    // Waits for the next batch: false at the end; throws the reader's fault.
    bool refill();

    const StimulusEvent *pos_ = nullptr;
    const StimulusEvent *end_ = nullptr;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace simhost
