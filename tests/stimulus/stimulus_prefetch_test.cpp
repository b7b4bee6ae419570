// The stimulus read ahead on its own thread: the reader's events in its order, its fault after
// the events before it, and a consumer that stops early.
#include "stimulus/stimulus_prefetch.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

using simhost::StimulusError;
using simhost::StimulusEvent;
using simhost::StimulusPrefetch;
using simhost::StimulusReader;
using simhost::StimulusSignal;
using simhost::StimulusText;

namespace {

const std::vector<StimulusSignal> signals = {{"input_0", 0, true}, {"input_1", 1, true}};

// `events` lines, a few batches' worth, on both inputs with all nine values.
std::string stimulus(int events, const std::string &tail = "")
{
    std::string text = "# prefetch\n";
    for (int i = 0; i < events; ++i)
        text += std::to_string(i / 2) + " ns input_" + std::to_string(i % 2) + " " + "UX01ZWLH-"[i % 9] + "\n";
    return text + tail;
}

std::vector<StimulusEvent> read_directly(const std::string &text)
{
    StimulusReader reader(StimulusText{"s.stim", text}, signals, 1);
    std::vector<StimulusEvent> out;
    while (auto e = reader.next())
        out.push_back(*e);
    return out;
}

bool same(const StimulusEvent &a, const StimulusEvent &b)
{
    return a.step == b.step && a.delta == b.delta && a.signal == b.signal && a.value == b.value && a.line == b.line;
}

}  // namespace

TEST(StimulusPrefetch, DeliversTheReadersEventsInOrderThenTheEnd)
{
    for (int events : {1, 4095, 4096, 4097, 100000}) {
        const std::string text = stimulus(events);
        const std::vector<StimulusEvent> want = read_directly(text);
        StimulusReader reader(StimulusText{"s.stim", text}, signals, 1);
        StimulusPrefetch prefetch(reader);
        size_t i = 0;
        for (std::span<const StimulusEvent> b; !(b = prefetch.batch()).empty();) {
            for (const StimulusEvent &e : b) {
                ASSERT_LT(i, want.size()) << events;
                ASSERT_TRUE(same(e, want[i])) << events << " events, event " << i;
                ++i;
            }
        }
        EXPECT_EQ(i, want.size()) << events;
        EXPECT_TRUE(prefetch.batch().empty()) << "the end stays the end";
    }
}

TEST(StimulusPrefetch, AFaultComesAfterTheEventsBeforeItAndSticks)
{
    for (int events : {0, 5, 4096, 9000}) {
        const std::string text = stimulus(events, "99999999 ns input_7 1\n");
        StimulusReader reader(StimulusText{"s.stim", text}, signals, 1);
        StimulusPrefetch prefetch(reader);
        int taken = 0;
        std::string message;
        try {
            for (std::span<const StimulusEvent> b; !(b = prefetch.batch()).empty();)
                taken += static_cast<int>(b.size());
        } catch (const StimulusError &e) {
            message = e.what();
        }
        EXPECT_EQ(taken, events);
        EXPECT_EQ(message, "s.stim:" + std::to_string(events + 2) + ": unknown signal 'input_7'");
        EXPECT_THROW(prefetch.batch(), StimulusError);
    }
}

TEST(StimulusPrefetch, StopsWhenTheConsumerLeavesEarly)
{
    const std::string text = stimulus(200000);
    StimulusReader reader(StimulusText{"s.stim", text}, signals, 1);
    {
        StimulusPrefetch prefetch(reader);
        ASSERT_FALSE(prefetch.batch().empty());
    }  // joins the reading thread, which is blocked on a full queue
    SUCCEED();
}
