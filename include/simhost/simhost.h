// libsimhost's C++ API, for a program built against the installed library (find_package(simhost)
// or pkg-config simhost): one run of a compiled model (simhost::Simulation) on a stimulus, its
// waveform writers and observers, and the version it was built from.
#pragma once

#include "simhost/version.h"
#include "common/sim_time.h"
#include "simulation/simulation.h"
