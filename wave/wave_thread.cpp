#include "wave/wave_thread.h"

#include <bit>
#include <exception>
#include <thread>

#include "common/batch_ring.h"

namespace simhost {

namespace {

// One call to the writers: a value of signal `key` (>= 0), or the start or end of a step.
struct Record {
    int64_t key;
    uint64_t bits;  // the value's code or double bits; the step for begin_step
};
constexpr int64_t begin_key = -1, end_key = -2;

}  // namespace

struct WaveThread::Impl {
    static constexpr size_t batch_size = 1 << 14;  // records: 256 KiB
    static constexpr uint64_t batches = 8;
    // The writers' thread waits a while before it sleeps, the simulation a little: a batch
    // comes every few tens of microseconds.
    static constexpr int writer_spins = 1 << 10, simulation_spins = 1 << 10;

    std::vector<WaveWriter *> writers;
    std::vector<uint8_t> is_real;
    BatchRing<Record> ring{batch_size, batches, simulation_spins, writer_spins};
    std::span<Record> batch;  // being filled
    size_t filled = 0;
    std::exception_ptr fault;           // what a writer threw, on the writers' thread
    std::atomic<bool> failed{false};    // set after `fault`
    std::thread thread;

    Impl(std::vector<WaveWriter *> w, std::vector<uint8_t> r) : writers(std::move(w)), is_real(std::move(r))
    {
        thread = std::thread([this] { consume(); });
    }

    ~Impl()
    {
        ring.quit();
        thread.join();
    }

    void put(int64_t key, uint64_t bits)
    {
        if (filled == batch.size()) {
            if (filled != 0)
                ring.publish(filled);
            batch = ring.acquire();
            filled = 0;
        }
        batch[filled++] = {key, bits};
    }

    void consume()
    {
        for (;;) {
            const std::span<const Record> b = *ring.take();
            if (b.empty())
                return;
            if (failed.load(std::memory_order_relaxed))
                continue;  // a writer failed: the rest is dropped
            try {
                for (const Record &r : b)
                    tell(r);
            } catch (...) {
                fault = std::current_exception();
                failed.store(true);
            }
        }
    }

    void tell(const Record &r)
    {
        if (r.key >= 0) {
            const size_t s = static_cast<size_t>(r.key);
            if (is_real[s])
                for (WaveWriter *w : writers)
                    w->value_real(s, std::bit_cast<double>(r.bits));
            else
                for (WaveWriter *w : writers)
                    w->value_std_ulogic(s, static_cast<int32_t>(r.bits));
        } else if (r.key == begin_key) {
            for (WaveWriter *w : writers)
                w->begin_step(static_cast<int64_t>(r.bits));
        } else {
            for (WaveWriter *w : writers)
                w->end_step();
        }
    }

    void check()
    {
        if (failed.load())
            std::rethrow_exception(fault);
    }
};

WaveThread::WaveThread(std::vector<WaveWriter *> writers, std::vector<uint8_t> is_real)
    : impl_(std::make_unique<Impl>(std::move(writers), std::move(is_real)))
{
}

WaveThread::~WaveThread() = default;

void WaveThread::step(int64_t step, std::span<const int32_t> changed, ValueReader read, const void *context)
{
    Impl &t = *impl_;
    t.check();
    t.put(begin_key, static_cast<uint64_t>(step));
    for (int32_t s : changed)
        t.put(s, read(context, s));
    t.put(end_key, 0);
}

void WaveThread::drain()
{
    Impl &t = *impl_;
    if (t.filled != 0) {
        t.ring.publish(t.filled);
        t.batch = {};
        t.filled = 0;
    }
    t.ring.drain();
    t.check();
}

}  // namespace simhost
