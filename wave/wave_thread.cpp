#include "wave/wave_thread.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <thread>

#include "common/batch_ring.h"

namespace simhost {

namespace {

// One call to the writers: a value of signal `key` (>= 0), or the start or end of a step.
struct alignas(8) Record {  // 8 on 32-bit x86 too, for stream_store
    int64_t key;
    uint64_t bits;  // the value's code or double bits; the step for begin_step
};
constexpr int64_t begin_key = -1, end_key = -2;

}  // namespace

struct WaveThread::Impl {
    static constexpr size_t batch_size = 1 << 14;  // records: 256 KiB
    static constexpr uint64_t batches = 8;
    // The writers' threads wait a while before they sleep, the simulation a little: a batch
    // comes every few tens of microseconds.
    static constexpr int writer_spins = 1 << 10, simulation_spins = 1 << 10;

    // One writer and the thread that tells it. Writers of one run (a VCD and an FST) work side
    // by side, not one after the other: the simulation fills the first lane's ring alone, and
    // that lane's thread copies each batch into the other lanes' rings before its own writer
    // formats it, so a second writer costs the simulating thread nothing.
    struct Lane {
        WaveWriter *writer;
        BatchRing<Record> ring{batch_size, batches, simulation_spins, writer_spins};
        std::span<Record> batch;  // being filled
        size_t filled = 0;
        std::exception_ptr fault;         // what the writer threw, on its thread
        std::atomic<bool> failed{false};  // set after `fault`
        std::thread thread;

        void put(int64_t key, uint64_t bits)
        {
            if (filled == batch.size()) {
                if (filled != 0)
                    ring.publish(filled);
                batch = ring.acquire();
                filled = 0;
            }
            Record *const at = &batch[filled++];  // {key, bits}, for the writers' thread
            stream_word(&at->key, static_cast<uint64_t>(key));
            stream_word(&at->bits, bits);
        }
    };

    std::vector<uint8_t> is_real;
    std::vector<std::unique_ptr<Lane>> lanes;
    std::atomic<bool> any_failed{false};  // a writer failed: the others are told no more

    Impl(const std::vector<WaveWriter *> &writers, std::vector<uint8_t> r) : is_real(std::move(r))
    {
        for (WaveWriter *w : writers) {
            lanes.push_back(std::make_unique<Lane>());
            lanes.back()->writer = w;
        }
        for (auto &l : lanes)
            l->thread = std::thread([this, lane = l.get()] { consume(*lane); });
    }

    ~Impl()
    {
        for (auto &l : lanes)
            l->ring.quit();
        for (auto &l : lanes)
            l->thread.join();
    }

    void put(int64_t key, uint64_t bits) { lanes.front()->put(key, bits); }

    void consume(Lane &lane)
    {
        const bool first = &lane == lanes.front().get();
        for (;;) {
            const std::span<const Record> b = *lane.ring.take();
            if (b.empty())
                return;
            if (any_failed.load(std::memory_order_relaxed))
                continue;  // a writer failed: the rest is dropped
            // Published to the others before this batch is released: once the simulation's
            // drain() sees the first ring drained, the others hold all that came through it.
            for (size_t i = 1; first && i < lanes.size(); ++i) {
                const std::span<Record> to = lanes[i]->ring.acquire();
                if (to.empty())
                    continue;  // that lane has quit
                std::copy(b.begin(), b.end(), to.begin());
                lanes[i]->ring.publish(b.size());
            }
            try {
                for (const Record &r : b)
                    tell(*lane.writer, r);
            } catch (...) {
                lane.fault = std::current_exception();
                lane.failed.store(true);
                any_failed.store(true);
            }
        }
    }

    void tell(WaveWriter &w, const Record &r) const
    {
        if (r.key >= 0) {
            const size_t s = static_cast<size_t>(r.key);
            if (is_real[s])
                w.value_real(s, std::bit_cast<double>(r.bits));
            else
                w.value_std_ulogic(s, static_cast<int32_t>(r.bits));
        } else if (r.key == begin_key) {
            w.begin_step(static_cast<int64_t>(r.bits));
        } else {
            w.end_step();
        }
    }

    // Rethrows the fault of the first writer (in the order given) that failed.
    void check()
    {
        if (!any_failed.load())
            return;
        for (auto &l : lanes)
            if (l->failed.load())
                std::rethrow_exception(l->fault);
    }
};

WaveThread::WaveThread(std::vector<WaveWriter *> writers, std::vector<uint8_t> is_real)
    : impl_(std::make_unique<Impl>(writers, std::move(is_real)))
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
    if (!t.lanes.empty()) {
        Impl::Lane &first = *t.lanes.front();
        if (first.filled != 0) {
            first.ring.publish(first.filled);
            first.batch = {};
            first.filled = 0;
        }
    }
    // The first lane's ring, then the others it fed.
    for (auto &l : t.lanes)
        l->ring.drain();
    t.check();
}

}  // namespace simhost
