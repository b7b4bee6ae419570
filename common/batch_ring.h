// A ring of fixed-size batches between one producing and one consuming thread, so that work
// crosses between them without a lock or a wake-up per item.
//
// Each side publishes its count of batches with a release store and reads the other's with an
// acquire load. A side that finds nothing to do spins for a while, then sleeps on the condition
// variable after saying so in its `asleep` flag; the other side takes the lock to wake it only
// when that flag is set (the flag's store and the count's load are sequentially consistent on
// both sides, so no wake-up is lost). A producer that finds the ring full sleeps until half of
// it is free again: it is woken once per half ring, not per batch.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace simhost {

// Streaming stores of whole 8-byte words: written around this core's cache, so the core that
// reads them next takes them from memory or the shared cache instead of pulling each line out
// of this core's (and this core's cache keeps the producer's own data). They are ordered for
// other threads only by stream_fence(), which BatchRing::publish makes.
inline void stream_word(void *at, uint64_t word)
{
#if defined(__SSE2__) && defined(__x86_64__)
    _mm_stream_si64(static_cast<long long *>(at), static_cast<long long>(word));
#else
    std::memcpy(at, &word, sizeof word);
#endif
}

// Orders the streaming stores before it ahead of every store after it.
inline void stream_fence()
{
#if defined(__SSE2__) && defined(__x86_64__)
    _mm_sfence();
#endif
}

template <typename T>
class BatchRing {
public:
    // `batches` batches of `batch_size` items, left uninitialized until written.
    BatchRing(size_t batch_size, uint64_t batches, int producer_spins, int consumer_spins)
        : batch_size_(batch_size), batches_(batches), producer_spins_(producer_spins),
          consumer_spins_(consumer_spins), items_(new T[batch_size * batches]), filled_(new size_t[batches])
    {
    }

    // ---- The producer. ----

    // The next batch to fill; waits for room. Empty once the consumer has quit.
    std::span<T> acquire()
    {
        const uint64_t n = published_.load(std::memory_order_relaxed);
        if (n - released_.load(std::memory_order_acquire) == batches_)
            await(producer_asleep_, producer_spins_, [&] { return quit_.load() || n - released_.load() <= batches_ / 2; });
        if (quit_.load(std::memory_order_relaxed))
            return {};
        return {items_.get() + (n % batches_) * batch_size_, batch_size_};
    }

    // The batch acquired holds `count` items (1..batch_size): the consumer may take it. Items
    // written with stream_word are seen with it.
    void publish(size_t count)
    {
        stream_fence();
        const uint64_t n = published_.load(std::memory_order_relaxed);
        filled_[n % batches_] = count;
        published_.store(n + 1);
        wake(consumer_asleep_);
    }

    // No batch comes after those published.
    void close()
    {
        closed_.store(true);
        wake(consumer_asleep_);
    }

    // Waits until the consumer has released every batch published.
    void drain()
    {
        const uint64_t n = published_.load(std::memory_order_relaxed);
        if (released_.load() != n)
            await(producer_asleep_, producer_spins_, [&] { return quit_.load() || released_.load() == n; });
    }

    // ---- The consumer. ----

    // The next batch, the one taken before given back; empty at the end (closed and all
    // taken) or once the consumer has quit. With `give_up`, a wait ends once it is set (it is
    // looked at every 20 ms: a signal handler sets it and cannot notify), and take() gives
    // nullopt.
    std::optional<std::span<const T>> take(const std::atomic<bool> *give_up = nullptr)
    {
        if (taken_ != 0) {
            released_.store(taken_);
            if (published_.load() - taken_ <= batches_ / 2)
                wake(producer_asleep_);
        }
        const auto ready = [&] { return published_.load() > taken_ || closed_.load() || quit_.load(); };
        if (!ready()) {
            if (give_up) {
                await(consumer_asleep_, consumer_spins_, [&] { return ready() || give_up->load(); }, true);
                if (!ready())
                    return std::nullopt;
            } else {
                await(consumer_asleep_, consumer_spins_, ready);
            }
        }
        if (published_.load() == taken_ || quit_.load(std::memory_order_relaxed))  // closed after the last one
            return std::span<const T>();
        const uint64_t slot = taken_++ % batches_;
        return std::span<const T>(items_.get() + slot * batch_size_, filled_[slot]);
    }

    // Either side: the consumer takes no more. A producer waiting for room or for the drain
    // goes on and acquire() gives it nothing; take() gives nothing.
    void quit()
    {
        quit_.store(true);
        wake(producer_asleep_);
        wake(consumer_asleep_);
    }

private:
    static void cpu_relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    // Waits until ready() holds: spins `spins` times, then sleeps (waking every 20 ms to look
    // again when `poll`).
    template <typename Ready>
    void await(std::atomic<bool> &asleep, int spins, const Ready &ready, bool poll = false)
    {
        for (int i = 0; i < spins; ++i) {
            if (ready())
                return;
            cpu_relax();
        }
        std::unique_lock lock(mutex_);
        asleep.store(true);
        if (poll) {
            while (!wake_up_.wait_for(lock, std::chrono::milliseconds(20), ready)) {
            }
        } else {
            wake_up_.wait(lock, ready);
        }
        asleep.store(false);
    }

    void wake(const std::atomic<bool> &asleep)
    {
        if (asleep.load()) {
            std::lock_guard lock(mutex_);
            wake_up_.notify_all();
        }
    }

    const size_t batch_size_;
    const uint64_t batches_;
    const int producer_spins_, consumer_spins_;
    std::unique_ptr<T[]> items_;
    std::unique_ptr<size_t[]> filled_;
    uint64_t taken_ = 0;  // consumer: batches taken (the last one is in use until the next)

    alignas(64) std::atomic<uint64_t> published_{0};  // by the producer
    std::atomic<bool> closed_{false};
    alignas(64) std::atomic<uint64_t> released_{0};   // by the consumer
    std::atomic<bool> quit_{false};
    alignas(64) std::atomic<bool> producer_asleep_{false}, consumer_asleep_{false};
    std::mutex mutex_;
    std::condition_variable wake_up_;
};

}  // namespace simhost
