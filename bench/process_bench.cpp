// The process bodies on the tests' fake host with recording off (every host function the store
// or pointer bump a real host needs): exec_process__1 with 0, 1 and 14 inputs having an event,
// exec_process__2 in each of its branches, and the plain loop that is the floor of a no-event
// activation.
#include <benchmark/benchmark.h>

#include "bench/ratio_report.h"
#include "tests/support/model_host_fake.h"

extern "C" int32_t floor_read_event_bits(process_record *process);

namespace {

using fake::host;

// Fresh records, elaborated as a host elaborates them (the instance, then both processes),
// nothing logged. apply_at_once: see ModelHost::set_apply_at_once.
void reset_host(bool apply_at_once = true)
{
    host().reset();
    host().recording = false;
    host().process2_vars() = {};
    elab_funcs.elaborate(nullptr, ELAB_PHASE_INSTANCE);
    host().elaborate(elab_funcs.elaborate);
    host().set_apply_at_once(apply_at_once);
}

constexpr double now = 1e-6;
constexpr double earlier = 5e-7;

// Events on the first `events` inputs, rising and falling edges in turn; the other inputs
// keep their value.
void set_events(int events)
{
    for (int k = 0; k < PD_INPUTS; ++k) {
        if (k < events)
            host().set_signal(k, k % 2 ? SL_0 : SL_1, k % 2 ? SL_1 : SL_0, true);
        else
            host().set_signal(k, SL_1, SL_1, false);
    }
}

void BM_process1(benchmark::State &state, int events, bool apply_at_once)
{
    reset_host(apply_at_once);
    set_events(events);
    sim_anow = now;
    process_record *p = host().process(1);
    process_body body = p->body;
    for (auto _ : state) {
        body(p);
        benchmark::ClobberMemory();
    }
}

void BM_floor(benchmark::State &state)
{
    reset_host();
    set_events(0);
    process_record *p = host().process(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor_read_event_bits(p));
        benchmark::ClobberMemory();
    }
}

enum class Branch { after_input_1_fall, after_input_2_rise, none };

void BM_process2(benchmark::State &state, Branch branch, bool apply_at_once)
{
    reset_host(apply_at_once);
    sim_anow = now;
    velk_mintr = 1000;
    host().set_signal(PD_SIG_INPUT_0 + 1, SL_L, SL_0, false);
    host().set_signal(PD_SIG_INPUT_0 + 4, SL_H, SL_1, false);
    const int fall_time_1 = PD_SIG_FALL_TIME_0 + 1, rise_time_2 = PD_SIG_RISE_TIME_0 + 2;
    switch (branch) {
    case Branch::after_input_1_fall:  // input_0 falls at the time input_1 fell
        host().set_signal(PD_SIG_INPUT_0, SL_0, SL_1, true);
        host().set_real(fall_time_1, now);
        host().set_real(rise_time_2, now);
        break;
    case Branch::after_input_2_rise:  // input_0 rises; input_2 rose now
        host().set_signal(PD_SIG_INPUT_0, SL_1, SL_0, true);
        host().set_real(fall_time_1, now);
        host().set_real(rise_time_2, now);
        break;
    case Branch::none:  // neither input changed now: both tests are made, nothing assigned
        host().set_signal(PD_SIG_INPUT_0, SL_0, SL_1, true);
        host().set_real(fall_time_1, earlier);
        host().set_real(rise_time_2, earlier);
        break;
    }
    process_record *p = host().process(2);
    process_body body = p->body;
    for (auto _ : state) {
        body(p);
        benchmark::ClobberMemory();
    }
}

void register_all()
{
    using benchmark::RegisterBenchmark;
    bench::with_min(RegisterBenchmark("floor/event_bits", BM_floor));
    for (int events : {0, 1, 14}) {
        const std::string base = "exec_process__1/events:" + std::to_string(events);
        if (events == 0) {
            bench::with_min(RegisterBenchmark(base.c_str(), BM_process1, events, true));
            continue;
        }
        bench::with_min(RegisterBenchmark((base + "/new_transaction").c_str(), BM_process1, events, true));
        bench::with_min(RegisterBenchmark((base + "/assign0d").c_str(), BM_process1, events, false));
    }
    const std::pair<const char *, Branch> branches[] = {
        {"23ns", Branch::after_input_1_fall}, {"25ns", Branch::after_input_2_rise}, {"none", Branch::none}};
    for (auto [name, branch] : branches) {
        const std::string base = std::string("exec_process__2/") + name;
        bench::with_min(RegisterBenchmark((base + "/new_transaction").c_str(), BM_process2, branch, true));
        if (branch != Branch::none)
            bench::with_min(RegisterBenchmark((base + "/inertial").c_str(), BM_process2, branch, false));
    }
    bench::add_target("exec_process__1, no event", "exec_process__1/events:0", "floor/event_bits",
                      1.5);
}

}  // namespace

int main(int argc, char **argv)
{
    register_all();
    return bench::run_benchmarks(argc, argv, "bench_process");
}
