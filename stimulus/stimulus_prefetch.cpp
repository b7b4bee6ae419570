#include "stimulus/stimulus_prefetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <thread>

#include "common/batch_ring.h"

namespace simhost {

struct StimulusPrefetch::Impl {
    static constexpr size_t batch_size = 4096;      // events: 128 KiB
    static constexpr uint64_t batches = 8;
    static constexpr int consumer_spins = 1 << 11;  // pauses: some microseconds
    // The reader sleeps on a full ring at once: the simulation frees half of it long after.
    static constexpr int reader_spins = 0;

    StimulusReader &reader;
    const std::atomic<bool> *give_up;  // set: the consumer stops waiting (StimulusCancelled)
    int cancel[2] = {-1, -1};          // a pipe: written to end the reader's wait for input
    BatchRing<StimulusEvent> ring{batch_size, batches, reader_spins, consumer_spins};
    std::exception_ptr fault;  // what the reader threw, after the events before it
    std::thread thread;

    Impl(StimulusReader &r, const std::atomic<bool> *g) : reader(r), give_up(g)
    {
        if (pipe2(cancel, O_CLOEXEC) == 0)
            reader.set_cancel_fd(cancel[0]);
        thread = std::thread([this] { produce(); });
    }

    ~Impl()
    {
        ring.quit();
        // A reader waiting on a pipe whose writer is slow (or gone quiet) is not waited for.
        if (cancel[1] >= 0 && ::write(cancel[1], "", 1) < 0) {
        }
        thread.join();
        reader.set_cancel_fd(-1);
        for (int fd : cancel)
            if (fd >= 0)
                ::close(fd);
    }

    void produce()
    {
        for (;;) {
            const std::span<StimulusEvent> batch = ring.acquire();
            if (batch.empty())
                return;  // the consumer has quit
            size_t got = 0;
            try {
                got = reader.read(batch);
            } catch (...) {
                fault = std::current_exception();  // seen by the consumer after close()
            }
            if (got == 0) {
                ring.close();
                return;
            }
            ring.publish(got);
        }
    }
};

StimulusPrefetch::StimulusPrefetch(StimulusReader &reader, const std::atomic<bool> *give_up)
    : impl_(std::make_unique<Impl>(reader, give_up))
{
}

StimulusPrefetch::~StimulusPrefetch() = default;

bool StimulusPrefetch::refill()
{
    const std::optional<std::span<const StimulusEvent>> b = impl_->ring.take(impl_->give_up);
    if (!b)
        throw StimulusCancelled();
    if (b->empty()) {
        pos_ = end_ = nullptr;
        if (impl_->fault)
            std::rethrow_exception(impl_->fault);
        return false;
    }
    pos_ = b->data();
    end_ = pos_ + b->size();
    return true;
}

}  // namespace simhost
