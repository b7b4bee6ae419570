// What the tests, fuzzers and benchmarks reach beside the run's API: a stimulus from a
// callable.
#pragma once

#include <string>

#include "kernel/kernel_testing.h"
#include "simulation/simulation.h"

namespace simhost {

struct SimulationAccess {
    static Simulation::Impl &impl(const Simulation &sim) { return *sim.impl_; }
};

// A source gives events as they are needed (in non-decreasing (step, delta) order); `name`
// stands for the file in messages. As Simulation::set_stimulus_file otherwise.
void set_stimulus_source(Simulation &sim, StimulusSource source, std::string name);

}  // namespace simhost
