// The kernel's stimulus queue: the input events still to apply, in (step, delta) order. Two
// kinds enter it: the stimulus's, taken from its source as they are needed, batch by batch (a
// batch is read in place, not copied) or one by one, and events pushed one at a time, each
// inserted after those at its (step, delta). The next event is the earlier of the stimulus's next and the
// first pushed one; at one (step, delta) the stimulus's come first, since a pushed event goes
// after every event there, including those the source has yet to give.
//
// Header-only: the cycle inlines the usual next() and pop().
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <utility>

#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"

namespace simhost {

class StimulusQueue {
public:
    // The stimulus, replacing the one before (the events of its batch in hand are dropped).
    void set_source(StimulusBatches source)
    {
        batches_ = std::move(source);
        events_ = nullptr;
        pos_ = end_ = nullptr;
        used_up_ = !batches_;
    }
    void set_source(StimulusSource source)
    {
        events_ = std::move(source);
        batches_ = nullptr;
        pos_ = end_ = nullptr;
        used_up_ = !events_;
    }

    // Whether the source has given its last event (true when there is none).
    bool used_up() const { return used_up_; }

    // The next event, the source's next batch read first if its batch in hand is taken and it
    // is not used up (the source may throw; it is asked again on the next call). Null when the
    // queue is empty. Valid until pop(), push() or set_source().
    const StimulusEvent *next()
    {
        if (pos_ == end_ && !used_up_)
            refill();
        return front();
    }

    // The next event among those in hand, the source not asked.
    const StimulusEvent *front()
    {
        const StimulusEvent *s = pos_ != end_ ? pos_ : nullptr;
        from_pushed_ = !pushed_.empty() && (!s || earlier(pushed_.front(), *s));
        return from_pushed_ ? &pushed_.front() : s;
    }

    // Takes the event next() or front() gave.
    void pop()
    {
        if (from_pushed_)
            pushed_.pop_front();
        else
            ++pos_;
    }

    // Inserts `e` after the pushed events at its (step, delta); false, and nothing inserted,
    // when its signal already has one there, pushed or the stimulus's next in hand. The
    // pointer next() gave is then stale: ask front() again.
    bool push(const StimulusEvent &e)
    {
        const auto [first, last] = std::equal_range(pushed_.begin(), pushed_.end(), e, earlier);
        const bool taken = std::any_of(first, last, [&](const StimulusEvent &p) { return p.signal == e.signal; });
        const bool source_has = pos_ != end_ && !earlier(*pos_, e) && !earlier(e, *pos_) && pos_->signal == e.signal;
        if (taken || source_has)
            return false;
        pushed_.insert(last, e);
        return true;
    }

private:
    static bool earlier(const StimulusEvent &a, const StimulusEvent &b)
    {
        return a.step < b.step || (a.step == b.step && a.delta < b.delta);
    }

    // The source's next batch, or its next event as a batch of one.
    [[gnu::noinline]] void refill()
    {
        pos_ = end_ = nullptr;  // the source may throw
        if (events_) {
            if (const std::optional<StimulusEvent> e = events_()) {
                one_ = *e;
                pos_ = &one_;
                end_ = pos_ + 1;
            }
        } else {
            const std::span<const StimulusEvent> batch = batches_();
            pos_ = batch.data();
            end_ = pos_ + batch.size();
        }
        used_up_ = pos_ == end_;
    }

    StimulusBatches batches_;  // the source: batches_ or events_
    StimulusSource events_;
    StimulusEvent one_{};      // the event events_ gave last
    const StimulusEvent *pos_ = nullptr;  // the source's batch in hand: [pos_, end_) not yet taken
    const StimulusEvent *end_ = nullptr;
    bool used_up_ = true;
    std::deque<StimulusEvent> pushed_;  // in (step, delta) order, those at one in push order
    bool from_pushed_ = false;          // the event front() gave last is pushed_.front()
};

}  // namespace simhost
