// What the kernel's tests, fuzzers and benchmarks reach beside its API: a stimulus from a
// callable, the cycle one at a time, the projected waveforms, the general driver update.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.h"

namespace simhost {

// Stimulus events in non-decreasing (step, delta) order; nullopt at the end.
using StimulusSource = std::function<std::optional<StimulusEvent>()>;

// As Kernel::set_stimulus_batches, an event a call.
void set_stimulus_source(Kernel &kernel, StimulusSource source, std::string name = "stimulus");

// LRM 14.7.5.2: initial values, every process run once (a run of no cycle).
void initialize(Kernel &kernel);
// One simulation cycle; false when nothing is left to do or the next cycle lies after the
// stop time.
bool cycle(Kernel &kernel);
// Cycles until done, then Kernel::finish.
void run_to_end(Kernel &kernel);

struct WaveformElement {
    int64_t step;
    uint64_t value;
    friend bool operator==(const WaveformElement &, const WaveformElement &) = default;
};
// The projected output waveform of a driver of process `process` (from 1), earliest first.
std::vector<WaveformElement> waveform(const Kernel &kernel, int32_t process, int32_t driver);

// The general driver update of LRM 10.5.2.2 on a driver of the running process: a new
// transaction after `delay` steps, pulse rejection limit `reject` (0 <= reject <= delay;
// reject 0 is transport delay). The host interface's assignments are the cases
// reject == delay (inertial) and delay == 0.
void assign_driver(driver_record *driver, int64_t value, int64_t delay, int64_t reject);

}  // namespace simhost
