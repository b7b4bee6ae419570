// Feeds waveform writers from threads of their own, one for each writer: the simulating thread
// only copies each finished time step's changed values into a queue for each, and the writers
// format and write them meanwhile, side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "wave/wave_writer.h"

namespace simhost {

class WaveThread {
public:
    // `writers` (not owned) are told of the steps in order, each as begin_step, its values and
    // end_step; `is_real[s]` says whether signal s is real (value_real) or std_ulogic.
    WaveThread(std::vector<WaveWriter *> writers, std::vector<uint8_t> is_real);
    // Stops the threads; steps not yet drained are dropped.
    ~WaveThread();
    WaveThread(const WaveThread &) = delete;
    WaveThread &operator=(const WaveThread &) = delete;

    // A signal's value as the writers take it: its std_ulogic code or its double's bits.
    using ValueReader = uint64_t (*)(const void *context, int32_t signal);

    // One finished step with the signals that changed in it, each value read by `read`.
    // Rethrows what a writer threw on its thread (the writers are then told of no more).
    void step(int64_t step, std::span<const int32_t> changed, ValueReader read, const void *context);

    // Waits until the writers have been told of every step given; rethrows what one threw.
    void drain();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace simhost
