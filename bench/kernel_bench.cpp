// The kernel alone: events per second for the pin-delay model (the built library, opened as
// simhost opens it) on a seeded random stimulus held in memory, with and without VCD output
// to a null sink.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "bench/ratio_report.h"
#include "kernel/model_library.h"
#include "simulation/simulation.h"
#include "simulation/simulation_testing.h"
#include "wave/vcd_writer.h"
#include "model/pin_delay.h"

namespace {

constexpr size_t stimulus_events = 200'000;

// Events on every input with all nine values, 1 to 3 delta cycles at a time, 1 to 3 inputs in
// each, 1 to 20 ns apart: many pulses shorter than the 23 and 25 ns delays.
const std::vector<simhost::StimulusEvent> &stimulus()
{
    static const std::vector<simhost::StimulusEvent> events = [] {
        std::vector<simhost::StimulusEvent> out;
        out.reserve(stimulus_events);
        std::mt19937_64 rng(6);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        int64_t step = 0;
        while (out.size() < stimulus_events) {
            step += pick(1, 20) * int64_t{1'000'000};  // ns at a resolution of 1 fs
            const int deltas = pick(1, 3);
            for (int d = 0; d < deltas && out.size() < stimulus_events; ++d) {
                std::vector<int32_t> inputs(PD_INPUTS);
                for (int k = 0; k < PD_INPUTS; ++k)
                    inputs[k] = k;
                std::shuffle(inputs.begin(), inputs.end(), rng);
                const int n = pick(1, 3);
                for (int i = 0; i < n && out.size() < stimulus_events; ++i)
                    out.push_back({step, static_cast<uint32_t>(d), inputs[i], static_cast<uint64_t>(pick(0, 8))});
            }
        }
        return out;
    }();
    return events;
}

const simhost::ModelLibrary &model()
{
    static const simhost::ModelLibrary library(PIN_DELAY_LIBRARY);
    return library;
}

void BM_kernel(benchmark::State &state, bool with_vcd)
{
    const auto &events = stimulus();
    const auto &lib = model();
    const std::vector<simhost::WaveSignal> signals = simhost::wave_signals(lib.manifest());
    std::FILE *sink = std::fopen("/dev/null", "w");
    uint64_t changes = 0;
    for (auto _ : state) {
        simhost::Simulation sim(lib, {});
        size_t next = 0;
        simhost::set_stimulus_source(
            sim,
            [&]() -> std::optional<simhost::StimulusEvent> {
                if (next == events.size())
                    return std::nullopt;
                return events[next++];
            },
            "bench");
        std::optional<simhost::VcdWriter> vcd;
        if (with_vcd) {
            vcd.emplace(sink, lib.manifest().model, 1, signals);
            sim.add_writer(*vcd);
        }
        sim.run();
        changes = sim.stats().events;
    }
    std::fclose(sink);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events.size()));
    state.counters["signal events/s"] =
        benchmark::Counter(static_cast<double>(changes), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char **argv)
{
    bench::with_min(benchmark::RegisterBenchmark("kernel/pin_delay/200k stimulus events", BM_kernel, false))
        ->Unit(benchmark::kMillisecond);
    bench::with_min(benchmark::RegisterBenchmark("kernel/pin_delay/200k stimulus events/VCD to null", BM_kernel, true))
        ->Unit(benchmark::kMillisecond);
    bench::add_rate_target("input events/s, no VCD", "kernel/pin_delay/200k stimulus events", stimulus_events, 20e6);
    bench::add_rate_target("input events/s, VCD", "kernel/pin_delay/200k stimulus events/VCD to null",
                           stimulus_events, 0);
    return bench::run_benchmarks(argc, argv, "bench_kernel");
}
