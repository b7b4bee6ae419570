// Models of the project's own, written by hand against host/ as a model compiler would emit
// them (tests/host/*.c, *.cpp), run through the simhost command: the slot rule, real input
// ports, models without inputs, --manifest and the default manifest's name, model code that
// leaves by exit, _exit, abort or an exception.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

#include "kernel/kernel.h"
#include "kernel/model_library.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

const fs::path models = ABI_MODEL_DIR;

using fake::Result;
using fake::slurp;

class ModelAbi : public fake::ScratchDirTest {
protected:
    // simhost ARGS in dir_, with `env` ("NAME=value") added to the environment.
    Result simhost(std::vector<std::string> args, const std::vector<std::string> &env = {})
    {
        args.insert(args.begin(), SIMHOST_PROGRAM);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text(env);
        for (char **e = environ; *e; ++e)
            env_text.emplace_back(*e);
        std::vector<char *> envp;
        for (auto &e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        pid_t pid;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        EXPECT_TRUE(WIFEXITED(wstatus)) << "simhost died: " << slurp(dir_ / "stderr");
        return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }

    static std::string model(const std::string &name) { return (models / ("lib" + name + ".so")).string(); }

};

// The VCD's value changes after its header, one a line.
std::string changes(const std::string &vcd)
{
    const size_t at = vcd.find("$enddefinitions $end\n");
    return at == std::string::npos ? "no header: " + vcd : vcd.substr(at + 21);
}

}  // namespace

// The slot rule: a process may number its sensitivity slots by signal, leaving slots empty
// (gate: slots 1 and 2 of 3), or densely (follow: slot 0 for signal 2).
TEST_F(ModelAbi, SlotsNumberedBySignalOrDenselyBothWake)
{
    file("g.stim", "0 ns a 1\n0 ns b 0\n5 ns b 1\n9 ns a 0\n");
    const Result r = simhost({"run", "--model", model("gate"), "--stimulus", "g.stim", "--vcd", "g.vcd", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(changes(slurp(dir_ / "g.vcd")),
              "#0\n$dumpvars\nU!\n1\"\n0#\nU$\n$end\n#1000000\n0!\n#2000000\n0$\n#5000000\n1#\n#6000000\n1!\n"
              "#7000000\n1$\n#9000000\n0\"\n#10000000\n0!\n");

    simhost::ModelLibrary lib(model("gate"));
    simhost::Kernel k(lib.descriptor(), lib.manifest());
    k.elaborate();
    EXPECT_EQ(k.sensitivity(1), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(k.sensitivity(2), (std::vector<int32_t>{2}));
}

// A real input port is driven by real literals; its values and the outputs computed from it
// are in the waveform.
TEST_F(ModelAbi, ARealInputPortTakesRealLiterals)
{
    file("s.stim", "0 ns en 1\n2 ns vin 1.5\n4 ns vin -2.0e-3\n6 ns VIN 1_000.0  # the same line shape as a code\n"
                   "8 ns vin 8\n");
    const Result r = simhost({"run", "--model", model("scaler"), "--stimulus", "s.stim", "--vcd", "s.vcd", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(changes(slurp(dir_ / "s.vcd")),
              "#0\n$dumpvars\nr0 !\n1\"\nr0 #\nr0 $\n$end\n"
              "#2000000\nr1.5 !\n#3000000\nr3 #\nr1.1447142425533319 $\n"
              "#4000000\nr-0.002 !\n#5000000\nr-0.004 #\nr-0.12599210498948732 $\n"
              "#6000000\nr1000 !\n#7000000\nr2000 #\nr10 $\n"
              "#8000000\nr8 !\n#9000000\nr16 #\nr2 $\n");

    file("bad.stim", "0 ns en 1\n2 ns vin inf\n");
    const Result bad = simhost({"run", "--model", model("scaler"), "--stimulus", "bad.stim", "--vcd", "b.vcd"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("simhost: error: bad.stim:2: bad value 'inf' for vin (a real literal is finite: inf and "
                            "nan are not values of a VHDL real)",
                            0),
              0u)
        << bad.err;
}

// A model without inputs runs with no stimulus: to the stop time, or until nothing is left to
// do; a stimulus with no events is accepted too. A model with inputs still needs one.
TEST_F(ModelAbi, AModelWithoutInputsNeedsNoStimulus)
{
    const Result to_30 = simhost({"run", "--model", model("osc"), "--stop-time", "30 ns", "--vcd", "osc.vcd"});
    ASSERT_EQ(to_30.status, 0) << to_30.err;
    EXPECT_NE(to_30.out.find("simulated to 30 ns (--stop-time), last activity at 30 ns: 6 time steps"), std::string::npos)
        << to_30.out;
    EXPECT_NE(slurp(dir_ / "osc.vcd").find("#25000000\n1!\n#30000000\n0!\n"), std::string::npos);

    const Result to_end = simhost({"run", "--model", model("osc"), "--vcd", "all.vcd"});
    ASSERT_EQ(to_end.status, 0) << to_end.err;
    EXPECT_NE(to_end.out.find("simulated 40 ns: 8 time steps"), std::string::npos) << to_end.out;

    for (const char *text : {"", "# nothing to drive\n\n"}) {
        file("none.stim", text);
        const Result r = simhost({"run", "--model", model("osc"), "--stimulus", "none.stim", "--stop-time", "12 ns",
                                  "--wave", "n.fst", "-q"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir_ / "n.fst"));
        file("none.stim", text);
        const Result inputs_stay = simhost({"run", "--model", model("gate"), "--stimulus", "none.stim", "--vcd",
                                            "g.vcd", "-q"});
        EXPECT_EQ(inputs_stay.status, 0) << inputs_stay.err;
    }
    const Result needs = simhost({"run", "--model", model("gate"), "--stop-time", "5 ns"});
    EXPECT_EQ(needs.status, 2);
    EXPECT_EQ(needs.err, "simhost: error: run: --stimulus FILE is required (- reads standard input)\n");
}

// --manifest on every command that loads a model; without it the manifest is NAME.json beside
// libNAME.so, libNAME.so.1 and libNAME-1.0.so alike, and a missing one is named.
TEST_F(ModelAbi, TheManifestIsGivenOrFoundBesideTheLibrary)
{
    const struct {
        const char *library, *manifest;
    } names[] = {
        {"libgate.so", "gate.json"},
        {"libgate.so.1", "gate.json"},
        {"libgate.so.1.2.3", "gate.json"},
        {"libgate-1.0.so", "gate-1.0.json"},
        {"libmodel2-1.0.so", "model2-1.0.json"},
        {"libmy.solver.so", "my.solver.json"},
        {"gate.dll", "gate.json"},
        {"gate", "gate.json"},
    };
    for (const auto &n : names)
        EXPECT_EQ(simhost::manifest_path_for("d/" + std::string(n.library)), "d/" + std::string(n.manifest)) << n.library;

    fs::create_directories(dir_ / "lib");
    fs::copy_file(model("gate"), dir_ / "lib/libgate-1.0.so");
    file("g.stim", "1 ns a 1\n");
    const Result missing = simhost({"run", "--model", "lib/libgate-1.0.so", "--stimulus", "g.stim", "-q"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "simhost: error: lib/gate-1.0.json: no manifest beside the model library "
                           "lib/libgate-1.0.so (the manifest of libNAME.so is NAME.json; name another with --manifest)\n");
    fs::copy_file(models / "gate.json", dir_ / "elsewhere.json");
    for (std::vector<std::string> args : {std::vector<std::string>{"run", "--stimulus", "g.stim", "-q"},
                                         std::vector<std::string>{"info"}}) {
        args.insert(args.end(), {"--model", "lib/libgate-1.0.so", "--manifest", "elsewhere.json"});
        const Result r = simhost(args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    EXPECT_NE(slurp(dir_ / "stdout").find("manifest elsewhere.json"), std::string::npos) << slurp(dir_ / "stdout");
    const Result eval = simhost({"eval", "--model", "lib/libgate-1.0.so", "--manifest", "elsewhere.json",
                                 "--subprogram", "0"});
    EXPECT_EQ(eval.err, "simhost: error: --subprogram 0: gate has 0 subprograms\n");
    const Result none = simhost({"info", "--model", "lib/libgate-1.0.so", "--manifest", "no.json"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "simhost: error: no.json: cannot open the model manifest: No such file or directory\n");
    fs::copy_file(models / "gate.json", dir_ / "lib/gate-1.0.json");
    EXPECT_EQ(simhost({"run", "--model", "lib/libgate-1.0.so", "--stimulus", "g.stim", "-q"}).status, 0);
}

// Model code that calls exit, _exit or abort, or throws, ends the run as a model fault: exit 1,
// one line naming the process and the time, the waveform complete up to the step before.
TEST_F(ModelAbi, ModelCodeThatLeavesIsAModelFault)
{
    file("e.stim", "5 ns go 0\n10 ns go 1\n12 ns go 0\n");
    const struct {
        const char *way, *what;
    } cases[] = {
        {"exit", "the model's code called exit(3)"},
        {"_exit", "the model's code called _exit(4)"},
        {"abort", "the model's code called abort()"},
        {"exit_pointer", "the model's code called exit(5)"},
        {"_Exit", "the model's code called _Exit(6)"},
        {"quick_exit", "the model's code called quick_exit(7)"},
        {"throw", "the model's code threw a C++ exception (std::runtime_error: out of the model)"},
        {"noexcept", "the model's code ended in std::terminate (an exception that could not unwind out of it)"},
    };
    for (const auto &c : cases) {
        const Result r = simhost({"run", "--model", model("escape"), "--stimulus", "e.stim", "--vcd", "e.vcd"},
                                 {std::string("SIMHOST_TEST_ESCAPE=") + c.way});
        EXPECT_EQ(r.status, 1) << c.way << ": " << r.err;
        EXPECT_EQ(r.err.rfind(std::string("simhost: error: model fault at 10 ns (delta 0) in process 1 'escape': ") +
                                  c.what,
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(changes(slurp(dir_ / "e.vcd")), "#0\n$dumpvars\n0!\nU\"\n$end\n#1000000\n0\"\n") << c.way;

        const Result elab = simhost({"info", "--model", model("escape")},
                                    {std::string("SIMHOST_TEST_ESCAPE=") + c.way + ",at_elaboration"});
        EXPECT_EQ(elab.status, 1) << c.way;
        EXPECT_EQ(elab.err, std::string("simhost: error: model fault elaborating process 1 'escape' (phase 1): ") + c.what +
                                "\n");
    }
    // Without the fault the same run ends as usual: the model's imports go to the host only
    // while a model call is under way.
    const Result stay = simhost({"run", "--model", model("escape"), "--stimulus", "e.stim", "--vcd", "e.vcd", "-q"});
    EXPECT_EQ(stay.status, 0) << stay.err;
}
