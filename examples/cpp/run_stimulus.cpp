// Runs a stimulus file on a compiled model with libsimhost and prints the run's summary:
//   run_stimulus STIMULUS [MODEL]
// MODEL defaults to the pin-delay model installed with simhost.
#include <cstdio>
#include <exception>

#include <simhost/simhost.h>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: run_stimulus STIMULUS [MODEL]\n");
        return 2;
    }
    try {
        const simhost::ModelLibrary model(argc == 3 ? argv[2] : EXAMPLE_MODEL);
        simhost::SimulationOptions options;  // 1 fs resolution, no stop time
        simhost::Simulation sim(model, options);
        sim.set_stimulus_file(argv[1]);
        sim.run();
        const simhost::KernelStats &st = sim.stats();
        std::printf("%s: simulated %s: %llu time steps, %llu delta cycles, %llu events, %llu transactions\n",
                    model.manifest().model.c_str(), simhost::format_steps(st.now_step, options.resolution_fs).c_str(),
                    static_cast<unsigned long long>(st.time_steps), static_cast<unsigned long long>(st.cycles),
                    static_cast<unsigned long long>(st.events), static_cast<unsigned long long>(st.transactions));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "run_stimulus: error: %s\n", e.what());
        return 1;
    }
}
