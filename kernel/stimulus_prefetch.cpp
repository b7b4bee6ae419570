#include "kernel/stimulus_prefetch.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace simhost {

struct StimulusPrefetch::Impl {
    // Events go across in batches, so that the lock is taken once per batch, not per event.
    static constexpr size_t batch_size = 1024;
    static constexpr size_t batches_ahead = 8;

    using Batch = std::vector<StimulusEvent>;

    StimulusReader &reader;

    std::mutex mutex;
    std::condition_variable has_room, has_batch;
    std::deque<Batch> ready;    // read, not yet taken
    std::vector<Batch> spare;   // taken and emptied, for reuse
    bool done = false;          // the reader reached its end or threw
    bool stop = false;          // the consumer is going away
    std::exception_ptr fault;   // what the reader threw, after the events in `ready`

    // The consumer's side.
    Batch current;
    size_t pos = 0;

    std::thread thread;

    explicit Impl(StimulusReader &r) : reader(r) { thread = std::thread([this] { produce(); }); }

    ~Impl()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        has_room.notify_all();
        thread.join();
    }

    void produce()
    {
        for (;;) {
            Batch batch;
            {
                std::lock_guard lock(mutex);
                if (!spare.empty()) {
                    batch = std::move(spare.back());
                    spare.pop_back();
                }
            }
            batch.clear();
            batch.reserve(batch_size);
            bool end = false;
            std::exception_ptr thrown;
            while (batch.size() < batch_size) {
                bool got = false;
                try {
                    if (const std::optional<StimulusEvent> e = reader.next()) {
                        batch.push_back(*e);
                        got = true;
                    }
                } catch (...) {
                    thrown = std::current_exception();
                }
                if (!got) {
                    end = true;
                    break;
                }
            }
            {
                std::unique_lock lock(mutex);
                has_room.wait(lock, [this] { return stop || ready.size() < batches_ahead; });
                if (stop)
                    return;
                if (!batch.empty())
                    ready.push_back(std::move(batch));
                if (end) {
                    done = true;
                    fault = thrown;
                }
            }
            has_batch.notify_one();
            if (end)
                return;
        }
    }

    std::optional<StimulusEvent> next()
    {
        if (pos < current.size())
            return current[pos++];
        std::unique_lock lock(mutex);
        if (current.capacity() != 0) {
            current.clear();
            spare.push_back(std::move(current));
            current = Batch();
        }
        has_batch.wait(lock, [this] { return !ready.empty() || done; });
        if (ready.empty()) {
            if (fault)
                std::rethrow_exception(fault);
            return std::nullopt;
        }
        current = std::move(ready.front());
        ready.pop_front();
        pos = 0;
        lock.unlock();
        has_room.notify_one();
        return current[pos++];
    }
};

StimulusPrefetch::StimulusPrefetch(StimulusReader &reader) : impl_(std::make_unique<Impl>(reader)) {}

StimulusPrefetch::~StimulusPrefetch() = default;

std::optional<StimulusEvent> StimulusPrefetch::next() { return impl_->next(); }

}  // namespace simhost
