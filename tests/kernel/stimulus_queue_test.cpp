// The kernel's stimulus queue: the stimulus's batches and pushed events in one (step, delta)
// order, the stimulus's first at one (step, delta), duplicates refused.
#include <cctype>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/stimulus_queue.h"

namespace {

using simhost::StimulusEvent;
using simhost::StimulusQueue;

// Replays scripted pushes and pops on a StimulusQueue and compares what it hands out with the
// order the script gives. The parameterised test turns each case's batches into StimulusEvents,
// serves them through a callback, replays the operations and then demands an empty queue. Two
// separate tests cover a source of single events, counting how often it is asked, and a source
// that throws. The callbacks return spans into storage of the test, so that storage must stay in
// place while the queue is used.
struct Event {
    int64_t step;
    uint32_t delta;
    int32_t signal;
};

// One operation on the queue: push an event (and whether it is taken), or take the next one
// (which must be the event given).
struct Op {
    // A refused event is one for which push must return false. It has no pop of its own, so a
    // duplicate that was kept by mistake would also show up as an extra event at a later pop.
    enum { push, pop, refused } kind;
    Event e;
};

struct QueueCase {
    const char *name;
    std::vector<std::vector<Event>> batches;  // the source's, in order
    std::vector<Op> ops;                      // then the queue must be empty
};

// Events that share a (step, delta) differ in signal, which lets a pop tell them apart. In the
// fourth case signal 2 is pushed at (10, 0) first, yet signals 0 and 1 must come before it. Signal
// 1 is in the second batch, so the queue has to look into the next batch before it gives out a
// pushed event of the same time.
const QueueCase queue_cases[] = {
    {"the stimulus alone, batch after batch",
     {{{10, 0, 0}, {20, 0, 1}}, {{30, 0, 2}}},
     {{Op::pop, {10, 0, 0}}, {Op::pop, {20, 0, 1}}, {Op::pop, {30, 0, 2}}}},
    {"pushed alone, in (step, delta) order whatever the push order",
     {},
     {{Op::push, {20, 0, 1}}, {Op::push, {10, 3, 2}}, {Op::push, {10, 1, 3}},
      {Op::pop, {10, 1, 3}}, {Op::pop, {10, 3, 2}}, {Op::pop, {20, 0, 1}}}},
    {"a pushed event between two batches' events",
     {{{10, 0, 0}, {20, 0, 0}}, {{30, 0, 0}}},
     {{Op::push, {25, 0, 1}}, {Op::pop, {10, 0, 0}}, {Op::pop, {20, 0, 0}}, {Op::pop, {25, 0, 1}},
      {Op::pop, {30, 0, 0}}}},
    {"at one (step, delta) the stimulus first, also from its next batch",
     {{{10, 0, 0}}, {{10, 0, 1}}},
     {{Op::push, {10, 0, 2}}, {Op::pop, {10, 0, 0}}, {Op::pop, {10, 0, 1}}, {Op::pop, {10, 0, 2}}}},
    {"pushed at one (step, delta) in the order pushed",
     {},
     {{Op::push, {5, 1, 3}}, {Op::push, {5, 1, 2}}, {Op::push, {5, 1, 4}},
      {Op::pop, {5, 1, 3}}, {Op::pop, {5, 1, 2}}, {Op::pop, {5, 1, 4}}}},
    {"an earlier delta at the stimulus's time goes first",
     {{{5, 2, 0}}},
     {{Op::push, {5, 1, 1}}, {Op::pop, {5, 1, 1}}, {Op::pop, {5, 2, 0}}}},
    {"pushed while a batch is in hand: the rest of it stays in order",
     {{{10, 0, 0}, {20, 0, 0}, {30, 0, 0}}},
     {{Op::pop, {10, 0, 0}}, {Op::push, {15, 0, 1}}, {Op::push, {30, 0, 1}}, {Op::pop, {15, 0, 1}},
      {Op::pop, {20, 0, 0}}, {Op::pop, {30, 0, 0}}, {Op::pop, {30, 0, 1}}}},
    {"a second event of one signal at one (step, delta) is refused",
     {{{10, 0, 0}, {20, 0, 0}}},
     {{Op::pop, {10, 0, 0}}, {Op::refused, {20, 0, 0}}, {Op::push, {20, 1, 0}}, {Op::refused, {20, 1, 0}},
      {Op::push, {20, 1, 1}}, {Op::pop, {20, 0, 0}}, {Op::pop, {20, 1, 0}}, {Op::pop, {20, 1, 1}}}},
};

class QueueTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(QueueTest, GivesEveryEventOnceInOrder)
{
    const QueueCase &c = GetParam();
    // Built in full before the source can hand out spans and not changed afterwards, so the spans
    // stay valid. The last two fields are the same in each event and text() leaves them out: only
    // step, delta and signal are compared.
    std::vector<std::vector<StimulusEvent>> batches;
    for (const auto &b : c.batches) {
        batches.emplace_back();
        for (const Event &e : b)
            batches.back().push_back({e.step, e.delta, e.signal, 3, 0});
    }
    size_t next_batch = 0;
    StimulusQueue q;
    // An empty span tells the queue that the source is at its end, so a case must not hold an
    // empty batch before its last one.
    q.set_source([&]() -> std::span<const StimulusEvent> {
        return next_batch < batches.size() ? std::span<const StimulusEvent>(batches[next_batch++])
                                            : std::span<const StimulusEvent>();
    });
    // Gives a null pointer as "none", so a queue that ends too soon fails with a readable message
    // and no null is dereferenced. An event reads like "10+3 signal 2".
    const auto text = [](const StimulusEvent *e) {
        return e ? std::to_string(e->step) + "+" + std::to_string(e->delta) + " signal " + std::to_string(e->signal)
                 : std::string("none");
    };
    for (const Op &op : c.ops) {
        const StimulusEvent e{op.e.step, op.e.delta, op.e.signal, 3, 0};
        if (op.kind == Op::pop) {
            // next() only shows the event and pop() removes it. The ASSERT leaves the test on a
            // wrong event, since the operations after it would no longer line up.
            const StimulusEvent *got = q.next();
            ASSERT_EQ(text(got), text(&e)) << c.name;
            q.pop();
        } else {
            EXPECT_EQ(q.push(e), op.kind == Op::push) << c.name << ": push " << text(&e);
        }
    }
    // The order matters: a queue with a source learns that the source has ended only by asking it,
    // so next() must come back null before used_up() can be true.
    EXPECT_EQ(q.next(), nullptr) << c.name;
    EXPECT_TRUE(q.used_up()) << c.name;
}

// GoogleTest takes only letters, digits and underscores in these names, and they must be unique:
// two case names that differ only in punctuation would clash. The cast is needed because isalnum
// is undefined for a negative char.
INSTANTIATE_TEST_SUITE_P(Cases, QueueTest, ::testing::ValuesIn(queue_cases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// A source of single events gives the same order as its events in one batch, pushed events
// among them.
TEST(StimulusQueue, ASourceOfSingleEventsIsTakenOneByOne)
{
    const std::vector<StimulusEvent> events = {{10, 0, 0, 3, 1}, {10, 0, 1, 3, 2}, {20, 0, 0, 3, 3}};
    size_t next = 0, calls = 0;
    StimulusQueue q;
    q.set_source(simhost::StimulusSource([&]() -> std::optional<StimulusEvent> {
        ++calls;
        return next < events.size() ? std::optional(events[next++]) : std::nullopt;
    }));
    ASSERT_TRUE(q.push({10, 0, 2, 3, 0}));
    std::vector<uint64_t> lines;
    for (const StimulusEvent *e; (e = q.next()); q.pop()) {
        lines.push_back(e->line);
        // When the pushed event comes out third, the source may have been asked three times: the
        // queue has to see the event at step 20 to know that nothing more is due at (10, 0).
        EXPECT_LE(calls, lines.size()) << "the source asked for more events than taken";
    }
    EXPECT_EQ(lines, (std::vector<uint64_t>{1, 2, 0, 3}));
    EXPECT_TRUE(q.used_up());
}

// A source that throws is not used up: the next call asks it again (a reader's fault comes out
// again on every call).
TEST(StimulusQueue, ASourceThatThrowsIsAskedAgain)
{
    int calls = 0;
    const StimulusEvent e{7, 0, 0, 3, 1};
    StimulusQueue q;
    // With no source set there is nothing to wait for, so the queue is used up; setting a source
    // ends that before the source is first asked.
    EXPECT_TRUE(q.used_up());
    q.set_source([&]() -> std::span<const StimulusEvent> {
        if (++calls == 1)
            throw std::runtime_error("bad line");
        return calls == 2 ? std::span<const StimulusEvent>(&e, 1) : std::span<const StimulusEvent>();
    });
    EXPECT_FALSE(q.used_up());
    EXPECT_THROW(q.next(), std::runtime_error);
    EXPECT_FALSE(q.used_up());
    // next() without pop() must give the same event again, so the second look below makes no
    // further call to the source.
    ASSERT_NE(q.next(), nullptr);
    EXPECT_EQ(q.next()->step, 7);
    q.pop();
    EXPECT_EQ(q.next(), nullptr);
    EXPECT_TRUE(q.used_up());
    EXPECT_EQ(q.next(), nullptr);
    // The three calls are the throw, the event and the empty span. The last next() would have made
    // a fourth if the queue did not remember the end.
    EXPECT_EQ(calls, 3) << "a used-up source is not asked again";
}

}  // namespace
