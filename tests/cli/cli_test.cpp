// The simhost command through the real libpin_delay.so: run, info, eval, exit codes.
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <thread>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

#include "simhost/version.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

using fake::Result;
using fake::slurp;

// Where the child's standard output goes (and its input comes from, if not inherited), or
// that descriptors 0 to 2 are closed.
struct Streams {
    std::string out = "stdout";
    bool closed = false;
    std::string in;
    int out_fd = -1;  // standard output on this descriptor instead of `out`
};

class Cli : public fake::ScratchDirTest {
protected:
    // `stdin_file`: a file of dir_ for standard input.
    Result simhost(std::vector<std::string> args, const std::string &stdin_file = "")
    {
        Streams streams;
        streams.in = stdin_file;
        return wait(start(SIMHOST_PROGRAM, std::move(args), streams));
    }

    Result spawn(const char *program, std::vector<std::string> args) { return wait(start(program, std::move(args))); }

    pid_t start(const char *program, std::vector<std::string> args, const Streams &streams = {})
    {
        args.insert(args.begin(), program);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (streams.closed) {
            for (int fd = 0; fd <= 2; ++fd)
                posix_spawn_file_actions_addclose(&actions, fd);
        } else {
            if (!streams.in.empty())
                posix_spawn_file_actions_addopen(&actions, 0, (dir_ / streams.in).c_str(), O_RDONLY, 0);
            const fs::path out = streams.out.front() == '/' ? fs::path(streams.out) : dir_ / streams.out;
            if (streams.out_fd >= 0)
                posix_spawn_file_actions_adddup2(&actions, streams.out_fd, 1);
            else
                posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        // The child gets the default actions, whatever the test ignores (SIGPIPE).
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t pid;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ), 0);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The wait status of `pid` once it has ended, or nullopt if it is still running after
    // `seconds` (it is then killed).
    static std::optional<int> wait_within(pid_t pid, int seconds)
    {
        int wstatus = 0;
        for (int i = 0; i < seconds * 50; ++i) {
            if (waitpid(pid, &wstatus, WNOHANG) == pid)
                return wstatus;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        return std::nullopt;
    }

    Result wait(pid_t pid)
    {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        EXPECT_TRUE(WIFEXITED(wstatus)) << "simhost died";
        return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }

};

const char *const branches = R"(# both branches and a rejected pulse
10 ns input_0 1
10 ns input_1 1
10 ns input_2 0
100 ns input_1 0
100 ns +2 input_0 0
200 ns input_2 1
200 ns +2 input_0 1
300 ns input_2 0
400 ns input_2 1
400 ns +2 input_0 0
405 ns input_2 0
410 ns input_2 1
410 ns +2 input_0 1
)";

TEST_F(Cli, RunWritesTheVcdAndOneSummaryLine)
{
    file("branches.stim", branches);
    const Result r = simhost({"run", "--stimulus", "branches.stim", "--signals", "output,input_?", "--resolution", "1 ps",
                              "--vcd", "branches.vcd"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::regex_match(r.out, std::regex("simhost: simulated 435 ns: 10 time steps, \\d+ delta cycles, \\d+ "
                                                   "events, \\d+ transactions, [0-9.]+ s wall; VCD branches.vcd\n")))
        << r.out;
    const std::string vcd = slurp(dir_ / "branches.vcd");
    EXPECT_NE(vcd.find("$timescale 1 ps $end"), std::string::npos) << vcd;
    EXPECT_EQ(vcd.find("$date"), std::string::npos);
    EXPECT_EQ(vcd.find("rise_time"), std::string::npos);  // not selected
    // output: '0' at 123 ns, '1' at 225 ns; the '0' due at 425 ns was rejected.
    std::smatch id;
    ASSERT_TRUE(std::regex_search(vcd, id, std::regex("\\$var reg 1 (\\S+) output \\$end")));
    std::string changes, now, l;
    std::istringstream lines(vcd);
    while (std::getline(lines, l)) {
        if (!l.empty() && l[0] == '#')
            now = l.substr(1);
        else if (l.size() == 1 + id[1].length() && l.substr(1) == id[1].str())
            changes += now + ":" + l[0] + " ";
    }
    EXPECT_EQ(changes, "0:U 123000:0 225000:1 ");

}

// As GHDL and NVC do, a run writes a waveform only when asked (--no-vcd is still taken); its
// summary says once how to get one. A refused stimulus leaves no file either.
TEST_F(Cli, RunWritesNoWaveformUnlessAsked)
{
    file("branches.stim", branches);
    file("bad.stim", "10 ns input_0 1\n20 ns nosuch 1\n");
    const std::regex no_wave("simhost: simulated 435 ns: 10 time steps, \\d+ delta cycles, \\d+ events, \\d+ transactions, "
                             "[0-9.]+ s wall; no waveform written \\(--wave FILE.fst or --vcd FILE writes one\\)\n");
    for (const std::vector<std::string> &extra : {std::vector<std::string>{}, std::vector<std::string>{"--no-vcd"}}) {
        std::vector<std::string> args = {"run", "--stimulus", "branches.stim"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = simhost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::regex_match(r.out, no_wave)) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(simhost({"run", "--stimulus", "bad.stim"}).status, 2);
    EXPECT_EQ(simhost({"run", "--stimulus", "-"}, "branches.stim").status, 0);
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(dir_))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bad.stim", "branches.stim", "stderr", "stdout"}));
}

TEST_F(Cli, RunReadsStandardInputAndWritesAnFstAndItsSaveFile)
{
    file("in.stim", branches);
    Result r = simhost({"run", "--stimulus", "-", "--wave", "b.fst", "--gtkw", "b.gtkw", "--stats"}, "in.stim");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::regex_match(r.out, std::regex("simhost: simulated 435 ns: 10 time steps, \\d+ delta cycles, \\d+ "
                                                   "events, \\d+ transactions, [0-9.]+ s wall; FST b.fst, save file b.gtkw\n"
                                                   "simhost: [0-9.]+ s wall, [0-9.]+ s CPU, [0-9.]+( k| M)? events/s, "
                                                   "[0-9.]+( k| M)? transactions/s, peak memory [0-9.]+ MiB\n")))
        << r.out;
    EXPECT_EQ(slurp(dir_ / "b.fst").rfind(std::string(1, '\0'), 0), 0u);  // an FST header block, not a VCD
    const std::string gtkw = slurp(dir_ / "b.gtkw");
    EXPECT_NE(gtkw.find("[dumpfile] \"" + (dir_ / "b.fst").string() + "\"\n"), std::string::npos) << gtkw;

    // One step is "1 time step"; --stop-time says how far the run went and where the last
    // change was.
    file("one.stim", "5 ns input_0 1\n");
    r = simhost({"run", "--stimulus", "-", "--stop-time", "1 US", "--vcd", "stdin.vcd"}, "one.stim");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("simhost: simulated to 1 us \\(--stop-time\\), last activity at 5 ns: "
                                                   "1 time step, 2 delta cycles, 2 events, 2 transactions, [0-9.]+ s wall; "
                                                   "VCD stdin.vcd\n")))
        << r.out;
    const std::string vcd = slurp(dir_ / "stdin.vcd");
    EXPECT_EQ(vcd.substr(vcd.size() - 13), "\n#1000000000\n") << vcd;

    r = simhost({"run", "--stimulus", "one.stim", "--quiet"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
}

// --stop-time takes every time the summary prints, in the one grammar of times.
TEST_F(Cli, StopTimeTakesTimesAsTheSummaryPrintsThem)
{
    file("one.stim", "1 ns input_0 1\n");
    for (const char *t : {"1.5 ns", "1500 ps", "0.0015 us", "1.5ns", "1.5 NS"}) {
        const Result r = simhost({"run", "--stimulus", "one.stim", "--stop-time", t});
        EXPECT_EQ(r.status, 0) << t << ": " << r.err;
        EXPECT_EQ(r.out.rfind("simhost: simulated to 1.5 ns (--stop-time), last activity at 1 ns: ", 0), 0u) << t << ": " << r.out;
    }
    const Result r = simhost({"run", "--stimulus", "one.stim", "--stop-time", "1 s", "--resolution", "1 ns"});
    EXPECT_EQ(r.out.rfind("simhost: simulated to 1 sec (--stop-time)", 0), 0u) << r.out << r.err;
}

TEST_F(Cli, StimulusFaultsStopWithExit2AndAValidPartialVcd)
{
    // Line 3 is read while 20 ns is applied: that step is not finished.
    file("bad.stim", "10 ns input_0 1\n20 ns input_0 0\n30 ns input_9 Q\n");
    const Result r = simhost({"run", "--stimulus", "bad.stim", "--vcd", "partial.vcd"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("simhost: error: bad.stim:3: "), 0u) << r.err;
    EXPECT_NE(r.err.find("; the VCD partial.vcd is complete up to 10 ns\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    const std::string vcd = slurp(dir_ / "partial.vcd");
    EXPECT_NE(vcd.find("$enddefinitions $end"), std::string::npos);
    EXPECT_NE(vcd.find("#10000000\n"), std::string::npos) << vcd;
    EXPECT_EQ(vcd.find("#20000000"), std::string::npos) << vcd;
}

TEST_F(Cli, ModelFaultsExit1)
{
    fs::copy_file(FAULTY_MODEL_LIBRARY, dir_ / "libfaulty.so");
    file("faulty.json", R"({"format": "simhost-model", "version": 1, "model": "faulty",
      "signals": [{"name": "a", "type": "std_ulogic", "mode": "in"},
                  {"name": "y", "type": "std_ulogic", "mode": "out"},
                  {"name": "r", "type": "real", "mode": "internal"}],
      "processes": [{"name": "p", "phase": 31}]})");
    file("a.stim", "1 ns a 1\n");
    const Result r = simhost({"run", "--model", "libfaulty.so", "--stimulus", "a.stim", "--vcd", "a.vcd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "simhost: error: model fault at 1 ns (delta 0) in process 1 'p': new_transaction(-5, 3): negative delay; "
              "the VCD a.vcd is complete up to 0 fs\n");
}

// A signal raised in model code, where the host cannot check beforehand (a manifest that lies
// about the model, a model that dereferences null or divides by zero): exit 1 with one line
// naming the call and the signal, the waveform complete up to the last finished step.
struct CrashCase {
    const char *name;
    bool pin_delay;                                                   // else the faulty model
    std::vector<std::pair<std::string, std::string>> manifest_edits;  // in the pin-delay manifest
    int32_t phase;                                                    // the faulty model's fault
    std::vector<std::string> args;                                    // --model libm.so goes after the subcommand
    std::string error;                                                // the line, up to "; the manifest ..."
    std::string vcd_holds;                                            // what the message says of m.vcd
};

class CliModelCrash : public Cli, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CliModelCrash, Exits1WithOneLineNamingTheSignal)
{
    const CrashCase &c = GetParam();
    if (c.pin_delay && PIN_DELAY_MODEL_SANITIZED)
        GTEST_SKIP() << "UndefinedBehaviorSanitizer reports the model's load through a null pointer first";
    fs::copy_file(c.pin_delay ? PIN_DELAY_LIBRARY : FAULTY_MODEL_LIBRARY, dir_ / "libm.so");
    std::string manifest = c.pin_delay ? slurp(PIN_DELAY_MANIFEST) : R"({"format": "simhost-model", "version": 1,
      "model": "faulty", "signals": [{"name": "a", "type": "std_ulogic", "mode": "in"},
                  {"name": "y", "type": "std_ulogic", "mode": "out"},
                  {"name": "r", "type": "real", "mode": "internal"}],
      "processes": [{"name": "p", "phase": )" + std::to_string(c.phase) + R"(}],
      "subprograms": [{"name": "divide", "parameters": ["real", "real", "real"], "returns": "integer"}]})";
    for (const auto &[from, to] : c.manifest_edits) {
        const size_t at = manifest.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        manifest.replace(at, from.size(), to);
    }
    file("m.json", manifest);
    file("a.stim", c.pin_delay ? "1 ns input_1 1\n5 ns input_0 1\n" : "10 ns a 1\n20 ns a 0\n");
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--model", "libm.so"});
    const Result r = simhost(args);
    EXPECT_EQ(r.status, 1) << r.err;
    std::string want = "simhost: error: " + c.error + " in model code; the manifest may not describe this model";
    if (!c.vcd_holds.empty())
        want += "; the VCD m.vcd is " + c.vcd_holds;
    EXPECT_EQ(r.err, want + "\n");
    EXPECT_EQ(r.out, "");
    if (!c.vcd_holds.empty())
        EXPECT_TRUE(slurp(dir_ / "m.vcd").ends_with("\n"));
}

const std::vector<std::string> run_m = {"run", "--stimulus", "a.stim", "--vcd", "m.vcd"};

const CrashCase crash_cases[] = {
    {"a_variable_block_missing", true, {{", \"variable_blocks\": [20]", ""}}, 0, run_m,
     "model fault at 0 fs in process 2 'output_delay': SIGSEGV (access to unmapped memory) at NULL", "holding no time step"},
    // Without the driver counts the host cannot tell the processes apart.
    {"phases_that_do_not_match", true,
     {{", \"drivers\": 42", ""}, {", \"drivers\": 1", ""}, {"\"phase\": 1", "\"phase\": 3"},
      {"\"phase\": 2", "\"phase\": 1"}, {"\"phase\": 3", "\"phase\": 2"}},
     0, run_m, "model fault at 0 fs in process 1 'edge_times': SIGSEGV (access to unmapped memory) at NULL",
     "holding no time step"},
    {"null_dereference_in_a_body", false, {}, 41, run_m,
     "model fault at 20 ns (delta 0) in process 1 'p': SIGSEGV (access to unmapped memory) at NULL",
     "complete up to 10.000001 ns"},
    {"division_by_zero_in_a_body", false, {}, 42, run_m,
     "model fault at 20 ns (delta 0) in process 1 'p': SIGFPE (integer division by zero)", "complete up to 10.000001 ns"},
    {"null_dereference_in_elaboration", false, {}, 43, {"info"},
     "model fault elaborating process 1 'p' (phase 43): SIGSEGV (access to unmapped memory) at NULL", ""},
    {"division_by_zero_in_a_subprogram", false, {}, 1, {"eval", "--subprogram", "0", "1", "0", "0"},
     "model fault in a subprogram call: SIGFPE (integer division by zero)", ""},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliModelCrash, ::testing::ValuesIn(crash_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A model library cut short: the loader would map pages past its end and fault on them. Exit 2
// for every command, before anything of the library is loaded.
TEST_F(Cli, TruncatedModelLibraryExits2)
{
    const std::string whole = slurp(PIN_DELAY_LIBRARY);
    // Where the loaded segments end in the file: what follows (symbols, debugging sections) is
    // not loaded.
    ElfW(Ehdr) eh;
    ASSERT_GT(whole.size(), sizeof eh);
    std::memcpy(&eh, whole.data(), sizeof eh);
    size_t loaded_end = 0;
    for (size_t i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph;
        std::memcpy(&ph, whole.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
        if (ph.p_type == PT_LOAD)
            loaded_end = std::max<size_t>(loaded_end, ph.p_offset + ph.p_filesz);
    }
    file("a.stim", "1 ns input_0 1\n");
    for (const size_t size : {loaded_end - 1, loaded_end / 2, size_t{100}}) {
        file("libm.so", whole.substr(0, size));
        fs::copy_file(PIN_DELAY_MANIFEST, dir_ / "m.json", fs::copy_options::overwrite_existing);
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"info", "--model", "libm.so"},
                 {"eval", "--model", "libm.so", "--subprogram", "0", "5", "4", "2"},
                 {"run", "--model", "libm.so", "--stimulus", "a.stim"}}) {
            const Result r = simhost(args);
            EXPECT_EQ(r.status, 2) << size << " " << args[0] << ": " << r.err;
            EXPECT_EQ(r.err.rfind("simhost: error: libm.so: not a whole model library (truncated?): ", 0), 0u)
                << size << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(fs::exists(dir_ / "a.vcd"));
        }
    }
}

// vcdcmp reads what it is given with a bound on every word and header section (the VCD
// reader's, wave/vcd_reader.h), and quotes
// no more than an excerpt of it: a file that is no VCD ends in one line and exit 2, at once.
TEST_F(Cli, VcdcmpRefusesWhatNoVcdHoldsWithinBounds)
{
    const std::string header = "$timescale 1 fs $end $scope module m $end $var wire 1 ! a $end $upscope $end ";
    const struct {
        const char *name;
        std::string path, text;  // text written to path when not empty
        std::string error;       // after "vcdcmp: error: "
    } cases[] = {
        {"zeros", "/dev/zero", "", "/dev/zero: not a VCD or FST file"},
        {"one_endless_word", "word.vcd", "$date " + std::string(3 << 20, 'w'),
         "word.vcd:1: a token of more than 1048576 bytes"},
        {"a_section_without_end", "var.vcd", "$var" + [] {
             std::string words;
             for (int i = 0; i < 2000; ++i)
                 words += " w";
             return words;
         }(), "var.vcd:1: a section of more than 1024 words (no $end?)"},
        {"a_long_word_quoted", "long.vcd", header + std::string(100000, 'k'),
         "long.vcd:1: expected a $ keyword in the header, found \"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk... (100000 bytes)\""},
        {"a_long_identifier_quoted", "id.vcd", header + "$enddefinitions $end #0 0" + std::string(100000, 'i') + "\n",
         "id.vcd:1: unknown identifier code \"iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii... (100000 bytes)\""},
    };
    for (const auto &c : cases) {
        if (!c.text.empty())
            file(c.path, c.text);
        const Result r = spawn(VCDCMP_PROGRAM, {c.path, c.path});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.err, "vcdcmp: error: " + c.error + "\n") << c.name;
    }
}

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    const char *error;  // the one line on stderr, after "simhost: error: "
};

class CliUsage : public Cli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, BadInputExits2WithOneLine)
{
    file("ok.stim", "10 ns input_0 1\n10 ns +10 input_1 1\n");
    file("broken.json", "{\"format\": \"simhost-model\"");
    fs::copy_file(PIN_DELAY_LIBRARY, dir_ / "libbroken.so");
    const Result r = simhost(GetParam().args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "simhost: error: " + std::string(GetParam().error) + "\n");
    EXPECT_EQ(r.out, "");
}

const UsageCase usage_cases[] = {
    {"no_command", {}, "a command is required: run, info or eval (see simhost --help)"},
    {"unknown_command", {"foo"}, "unknown command 'foo' (expected run, info or eval; see simhost --help)"},
    {"unknown_option", {"run", "--stimulus", "ok.stim", "--colour"},
     "unknown option --colour for simhost run (see simhost run --help)"},
    {"unknown_option_before_stimulus", {"run", "--bogus"}, "unknown option --bogus for simhost run (see simhost run --help)"},
    {"misspelt_option", {"run", "--stimul", "ok.stim"}, "unknown option --stimul for simhost run; did you mean --stimulus?"},
    {"misspelt_option_with_value", {"run", "--stimulus", "ok.stim", "--stop-tme=1ns"},
     "unknown option --stop-tme=1ns for simhost run; did you mean --stop-time?"},
    {"unknown_option_of_info", {"info", "--bogus"}, "unknown option --bogus for simhost info (see simhost info --help)"},
    {"extra_argument", {"run", "--stimulus", "ok.stim", "extra"},
     "unexpected argument 'extra' for simhost run (see simhost run --help)"},
    {"no_stimulus", {"run"}, "run: --stimulus FILE is required (- reads standard input)"},
    {"no_value", {"run", "--stimulus"}, "--stimulus needs a value (see simhost run --help)"},
    {"twice", {"run", "--stimulus", "ok.stim", "--stimulus", "ok.stim"}, "--stimulus is given more than once"},
    {"missing_stimulus", {"run", "--stimulus", "none.stim"}, "none.stim: cannot open: No such file or directory"},
    {"resolution", {"run", "--stimulus", "ok.stim", "--resolution", "3 ps"},
     "--resolution: \"3 ps\" is not a power of ten of fs, ps, ns, us, ms or sec (e.g. 1 fs, 10 ps)"},
    {"stop_time", {"run", "--stimulus", "ok.stim", "--stop-time", "soon"}, "--stop-time: \"soon\" is not a time (e.g. 100 ns)"},
    {"stop_time_beyond_64_bits", {"run", "--stimulus", "ok.stim", "--stop-time", "9224 SEC"},
     "--stop-time: 9224 SEC is beyond the 64-bit range of femtoseconds (at most 9223.372036854775807 sec)"},
    {"stop_time_inexact", {"run", "--stimulus", "ok.stim", "--stop-time", "1.0000005 ps"},
     "--stop-time: 1.0000005 ps is not a whole number of femtoseconds"},
    {"stop_time_resolution", {"run", "--stimulus", "ok.stim", "--resolution", "1 NS", "--stop-time", "1500 ps"},
     "--stop-time: 1500 ps is not a multiple of the resolution 1 ns"},
    {"stop_delta", {"run", "--stimulus", "ok.stim", "--stop-delta", "0"},
     "--stop-delta: \"0\" is not a whole number from 1 to 1073741824"},
    {"stop_delta_text", {"run", "--stimulus", "ok.stim", "--stop-delta", "many"},
     "--stop-delta: \"many\" is not a whole number from 1 to 1073741824"},
    {"signals", {"run", "--stimulus", "ok.stim", "--signals", "output,nothing*"}, "--signals: 'nothing*' matches no signal"},
    {"signals_empty", {"run", "--stimulus", "ok.stim", "--signals", ""},
     "--signals: the list is empty (leave the option out to write every signal)"},
    {"include_nothing", {"run", "--stimulus", "ok.stim", "--include", "nothing*"}, "--include: 'nothing*' matches no signal"},
    {"exclude_all", {"run", "--stimulus", "ok.stim", "--exclude", "*"}, "--include/--exclude: no signal is left to write"},
    {"wave_extension", {"run", "--stimulus", "ok.stim", "--wave", "ok.txt"},
     "--wave: \"ok.txt\" does not end in .fst or .vcd, which name the format"},
    {"wave_stdout", {"run", "--stimulus", "ok.stim", "--wave", "-"},
     "--wave: \"-\" does not end in .fst or .vcd, which name the format (--vcd - writes a VCD to standard output)"},
    {"no_vcd_and_vcd", {"run", "--stimulus", "ok.stim", "--no-vcd", "--vcd", "a.vcd"},
     "--no-vcd and --vcd cannot be given together"},
    {"gtkw_without_a_file", {"run", "--stimulus", "ok.stim", "--vcd", "-", "--gtkw", "a.gtkw"},
     "--gtkw: there is no waveform file for it to open (give --wave FILE or --vcd FILE)"},
    {"stimulus_delta_beyond_stop_delta", {"run", "--stimulus", "ok.stim", "--stop-delta", "9"},
     "ok.stim:2: delta cycle 10 is beyond --stop-delta 9"},
    {"stimulus_delta_at_stop_delta", {"run", "--stimulus", "ok.stim", "--stop-delta", "10"},
     "ok.stim:2: the model's response to this event at delta 10 runs to delta cycle 11, beyond "
     "--stop-delta 10"},
    {"missing_model", {"info", "--model", "libnone.so"}, "libnone.so: no such model library"},
    {"empty_stimulus_name", {"run", "--stimulus", ""}, "--stimulus: the file name is empty"},
    {"empty_vcd_name", {"run", "--stimulus", "ok.stim", "--vcd", ""}, "--vcd: the file name is empty"},
    {"empty_model_name", {"info", "--model", ""}, "--model: the file name is empty"},
    {"empty_gtkw_name", {"run", "--stimulus", "ok.stim", "--gtkw", ""}, "--gtkw: the file name is empty"},
    {"model_not_a_file", {"info", "--model", "/dev/null"}, "/dev/null: not a model library (not a regular file)"},
    {"broken_manifest", {"info", "--model", "libbroken.so"},
     "broken.json: (document): invalid JSON: parse error at line 1, column 27: syntax error while parsing object - "
     "unexpected end of input; expected '}'"},
    {"eval_count", {"eval", "--subprogram", "0", "1", "2"}, "change_test takes 3 operands, got 2"},
    {"eval_operand", {"eval", "--subprogram", "0", "1", "2", "three"}, "operand 3: \"three\" is not a number"},
    {"eval_index", {"eval", "--subprogram", "1", "1"}, "--subprogram 1: pin_delay has 1 subprogram, numbered 0"},
    {"eval_index_text", {"eval", "--subprogram", "first", "1"}, "--subprogram: \"first\" is not a subprogram number"},
    {"eval_no_index", {"eval", "1", "2", "3"}, "eval: --subprogram N is required"},
    // An empty value is refused as every option refuses one, not taken for the option left out.
    {"empty_stop_time", {"run", "--stimulus", "ok.stim", "--stop-time", ""}, "--stop-time: \"\" is not a time (e.g. 100 ns)"},
    {"empty_stop_delta", {"run", "--stimulus", "ok.stim", "--stop-delta", ""},
     "--stop-delta: \"\" is not a whole number from 1 to 1073741824"},
    {"value_of_a_flag", {"run", "--stimulus", "ok.stim", "--quiet=loud"},
     "--quiet: \"loud\" is not a value it takes (a flag) (see simhost run --help)"},
    // An option before its command: where it goes.
    {"option_before_the_command", {"--stop-time", "100ns", "run", "--stimulus", "ok.stim"},
     "--stop-time is an option of simhost run and goes after the command: simhost run --stop-time ... (see simhost run --help)"},
    {"option_before_the_command_with_value", {"--stop-time=100ns", "run", "--stimulus", "ok.stim"},
     "--stop-time is an option of simhost run and goes after the command: simhost run --stop-time ... (see simhost run --help)"},
    {"option_of_each_command_before_one", {"--model", "m.so", "info"},
     "--model is an option of simhost info and goes after the command: simhost info --model ... (see simhost info --help)"},
    {"short_option_before_the_command", {"-q", "run"},
     "-q is an option of simhost run and goes after the command: simhost run -q ... (see simhost run --help)"},
    {"unknown_option_before_the_command", {"--colour", "run"},
     "unknown option --colour for simhost (a command comes first: run, info or eval; see simhost --help)"},
    // A negative operand that reads as an option.
    {"negative_infinity_operand", {"eval", "--subprogram", "0", "5", "-inf", "2"},
     "unknown option -inf for simhost eval: an operand that begins with - needs -- before the first operand "
     "(simhost eval ... -- 5 -inf 2)"},
    {"negative_fraction_operand", {"eval", "--subprogram", "0", "-.5", "1", "2"},
     "unknown option -.5 for simhost eval: an operand that begins with - needs -- before the first operand "
     "(simhost eval ... -- 5 -inf 2)"},
    {"unknown_option_of_eval", {"eval", "--subprogram", "0", "-x", "1", "2"},
     "unknown option -x for simhost eval (see simhost eval --help)"},
    // A file that is not a library is said to be one before its manifest is looked for.
    {"model_not_a_library", {"info", "--model", "ok.stim"},
     "ok.stim: not a model library: not an ELF shared object (a model library is the libNAME.so a model compiler builds)"},
};

// However long an argument, a message quotes 40 characters of it and its length.
TEST_F(Cli, MessagesQuoteAnExcerptOfALongArgument)
{
    file("ok.stim", "10 ns input_0 1\n");
    const std::string x(100000, 'x'), shown = std::string(40, 'x') + "... (100000 bytes)";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"run", "--stimulus", "ok.stim", "--signals", x}, "--signals: '" + shown + "' matches no signal"},
        {{"run", "--stimulus", "ok.stim", "--signals", "output,," + x}, "--signals: empty item in 'output,,xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... (100008 bytes)'"},
        {{"run", "--stimulus", "ok.stim", "--include", x}, "--include: '" + shown + "' matches no signal"},
        {{"run", "--stimulus", "ok.stim", "--exclude", x}, "--exclude: '" + shown + "' matches no signal"},
        {{"run", "--stimulus", "ok.stim", "--stop-delta", x}, "--stop-delta: \"" + shown + "\" is not a whole number from 1 to 1073741824"},
        {{"run", "--stimulus", "ok.stim", "--stop-time", x}, "--stop-time: \"" + shown + "\" is not a time (e.g. 100 ns)"},
        {{"run", "--stimulus", "ok.stim", "--wave", x}, "--wave: \"" + shown + "\" does not end in .fst or .vcd, which name the format"},
        {{"run", "--stimulus", "ok.stim", "--quiet=" + x}, "--quiet: \"" + shown + "\" is not a value it takes (a flag) (see simhost run --help)"},
        {{"run", "--stimulus", "ok.stim", "--" + x}, "unknown option --xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... (100002 bytes) for simhost run (see simhost run --help)"},
        {{"run", "--stimulus", "ok.stim", x}, "unexpected argument '" + shown + "' for simhost run (see simhost run --help)"},
        {{x}, "unknown command '" + shown + "' (expected run, info or eval; see simhost --help)"},
        {{"eval", "--subprogram", x, "1"}, "--subprogram: \"" + shown + "\" is not a subprogram number"},
    };
    for (const auto &c : cases) {
        const Result r = simhost(c.args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, "simhost: error: " + c.error + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliUsage, ::testing::ValuesIn(usage_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A model library and a manifest that are not what they claim: exit 2 with one line, before
// any of the library's code runs that the host cannot vouch for.
struct BadModelCase {
    const char *name;
    const char *library;  // file name in the build tree's test directory, or "" for the pin-delay model
    std::vector<std::pair<std::string, std::string>> manifest_edits;  // replacements in its manifest
    std::vector<std::string> args;                                    // --model goes after the subcommand
    std::string error;                                                // expected start of the line
};

class CliBadModel : public Cli, public ::testing::WithParamInterface<BadModelCase> {};

const char *const faulty_manifest = R"({"format": "simhost-model", "version": 1, "model": "faulty",
  "signals": [{"name": "a", "type": "std_ulogic", "mode": "in"},
              {"name": "y", "type": "std_ulogic", "mode": "out"},
              {"name": "r", "type": "real", "mode": "internal"}],
  "processes": [{"name": "p", "phase": 1}]})";

TEST_P(CliBadModel, Exits2WithOneLine)
{
    const BadModelCase &c = GetParam();
    const bool pin_delay = std::string(c.library).empty();
    fs::copy_file(pin_delay ? fs::path(PIN_DELAY_LIBRARY) : fs::path(FAULTY_DESCRIPTOR_DIR) / c.library,
                  dir_ / "libm.so");
    std::string manifest = pin_delay ? slurp(PIN_DELAY_MANIFEST) : faulty_manifest;
    for (const auto &[from, to] : c.manifest_edits) {
        const size_t at = manifest.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        manifest.replace(at, from.size(), to);
    }
    file("m.json", manifest);
    file("a.stim", "1 ns input_0 1\n");
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--model", "libm.so"});
    const Result r = simhost(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("simhost: error: " + c.error, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
}

const std::string change_test =
    R"({"name": "change_test", "parameters": ["real", "real", "real"], "returns": "boolean", "ac": true})";

const BadModelCase bad_model_cases[] = {
    {"elab_funcs_a_function", "libfaulty_descriptor_function.so", {}, {"info"},
     "libm.so: elab_funcs is a function, not a model descriptor"},
    {"elab_funcs_an_int", "libfaulty_descriptor_int.so", {}, {"run", "--stimulus", "a.stim"},
     "libm.so: elab_funcs is 4 bytes, smaller than a model descriptor (" + std::to_string(6 * sizeof(void *)) + " bytes)"},
    {"elab_funcs_too_small", "libfaulty_descriptor_small.so", {}, {"info"},
     "libm.so: elab_funcs is " + std::to_string(3 * sizeof(void *)) + " bytes, smaller than a model descriptor (" +
         std::to_string(6 * sizeof(void *)) + " bytes"},
    {"elaboration_function_is_data", "libfaulty_descriptor_data_slot.so", {}, {"info"},
     "libm.so: elab_funcs slot 0 (the elaboration function) libm.so+0x"},
    {"more_subprograms_than_the_model", "", {{change_test, change_test + "," + change_test + "," + change_test + "," + change_test}},
     {"eval", "--subprogram", "3", "1", "2", "3"},
     "libm.so: entry 3 of the real subprogram table "},
    {"ac_entry_far_beyond_the_table", "", {{change_test, [] {
         std::string list = change_test;
         for (int i = 0; i < 4000; ++i)
             list += "," + change_test;
         return list;
     }()}},
     {"eval", "--ac", "--subprogram", "4000", "1", "2", "3"},
     "libm.so: entry 4000 of the AC subprogram table "},
    {"phases_swapped", "", {{"\"phase\": 1", "\"phase\": 3"}, {"\"phase\": 2", "\"phase\": 1"}, {"\"phase\": 3", "\"phase\": 2"}},
     {"run", "--stimulus", "a.stim"},
     "m.json: processes[0].drivers: 42 declared, but the model's elaboration at phase 2 declares 1 (are the "
     "processes and phases in the model's order?)"},
    {"instance_phase_is_a_process_phase", "", {{"\"instance_phase\": 0", "\"instance_phase\": 1"}, {"\"phase\": 1,", "\"phase\": 3,"}},
     {"info"}, "m.json: instance_phase: the model elaborates a process at phase 1, not the instance"},
    {"a_process_the_model_lacks", "", {{"\"variable_blocks\": [20]}", "\"variable_blocks\": [20]}, {\"name\": \"extra\", \"phase\": 3}"}},
     {"run", "--stimulus", "a.stim"},
     "m.json: processes[2].phase: the model elaborates no process at phase 3 (does the manifest list more "
     "processes than the model has?)"},
};

INSTANTIATE_TEST_SUITE_P(Cli, CliBadModel, ::testing::ValuesIn(bad_model_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A number beyond its type is refused with the value as written, not saturated or wrapped.
TEST_F(Cli, OutOfRangeNumbersAreRefusedAsWritten)
{
    const struct {
        const char *program;
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {SIMHOST_PROGRAM, {"eval", "--subprogram", "99999999999999999999", "1", "2", "3"},
         "simhost: error: --subprogram 99999999999999999999: pin_delay has 1 subprogram, numbered 0\n"},
        {SIMHOST_PROGRAM, {"eval", "--subprogram", "-1", "1", "2", "3"},
         "simhost: error: --subprogram: \"-1\" is not a subprogram number\n"},
        {STIMGEN_PROGRAM, {"--events", "-1"}, "stimgen: error: --events: \"-1\" is not a non-negative integer (see stimgen --help)\n"},
        {STIMGEN_PROGRAM, {"--events", "18446744073709551616"},
         "stimgen: error: --events: 18446744073709551616 is out of range 0..18446744073709551615 (see stimgen --help)\n"},
        {STIMGEN_PROGRAM, {"--seed", "1e3"}, "stimgen: error: --seed: \"1e3\" is not a non-negative integer (see stimgen --help)\n"},
    };
    for (const auto &c : cases) {
        const Result r = spawn(c.program, c.args);
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "");
    }
}

// The tools' command lines fail as simhost's do: one line naming the option, a correction for
// a misspelling, exit 2.
TEST_F(Cli, ToolsReportCommandLineErrorsAsSimhostDoes)
{
    const struct {
        const char *program;
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {VCDCMP_PROGRAM, {"--prefx", "a.vcd", "b.vcd"}, "vcdcmp: error: unknown option --prefx for vcdcmp; did you mean --prefix?\n"},
        {VCDCMP_PROGRAM, {"--bogus"}, "vcdcmp: error: unknown option --bogus for vcdcmp (see vcdcmp --help)\n"},
        {VCDCMP_PROGRAM, {"a.vcd"}, "vcdcmp: error: a second VCD or --expect-from is needed (see vcdcmp --help)\n"},
        {VCDCMP_PROGRAM, {}, "vcdcmp: error: the argument a is required (see vcdcmp --help)\n"},
        {VCDCMP_PROGRAM, {"--rel-tol", "tight", "a.vcd", "b.vcd"}, "vcdcmp: error: --rel-tol: \"tight\" is not a number (see vcdcmp --help)\n"},
        {VCDCMP_PROGRAM, {"--min-changes", "1.5", "a.vcd", "b.vcd"},
         "vcdcmp: error: --min-changes: \"1.5\" is not a whole number (see vcdcmp --help)\n"},
        {VCDCMP_PROGRAM, {"--subset=maybe", "a.vcd", "b.vcd"},
         "vcdcmp: error: --subset: \"maybe\" is not a value it takes (a flag) (see vcdcmp --help)\n"},
        {STIMGEN_PROGRAM, {"--event", "3"}, "stimgen: error: unknown option --event for stimgen; did you mean --events?\n"},
        {STIMGEN_PROGRAM, {"extra"}, "stimgen: error: unexpected argument 'extra' for stimgen (see stimgen --help)\n"},
    };
    for (const auto &c : cases) {
        const Result r = spawn(c.program, c.args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "");
    }
}

// A signal misspelt in a stimulus is named with the input port it was likely meant for.
TEST_F(Cli, AMisspeltSignalInAStimulusGetsADidYouMean)
{
    const struct {
        const char *line, *error;
    } cases[] = {
        {"10 ns iput_3 1", "s.stim:1: unknown signal 'iput_3'; did you mean input_3?"},
        {"10 ns INPUT_O 1", "s.stim:1: unknown signal 'INPUT_O'; did you mean input_0?"},
        {"10 ns input_14 1", "s.stim:1: unknown signal 'input_14'"},  // the model has input_0 to input_13
        {"10 ns clock 1", "s.stim:1: unknown signal 'clock'"},
    };
    for (const auto &c : cases) {
        file("s.stim", std::string(c.line) + "\n");
        const Result r = simhost({"run", "--stimulus", "s.stim"});
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err, std::string("simhost: error: ") + c.error + "\n");
    }
}

TEST_F(Cli, EvalCallsBothVersionsOfTheChangeTest)
{
    const struct {
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {{"eval", "--subprogram", "0", "5", "4", "2"}, "1\n"},
        {{"eval", "--subprogram", "0", "5", "3", "2"}, "0\n"},
        {{"eval", "--subprogram", "0", "-4", "5", "0"}, "1\n"},
        {{"eval", "--subprogram", "0", "nan", "nan", "1"}, "0\n"},
        {{"eval", "--ac", "--subprogram", "0", "1,2", "1,3", "0.5,0"}, "1\n"},
        {{"eval", "--ac", "--subprogram", "0", "1,2", "1,3", "0,0"}, "0\n"},
        {{"eval", "--ac", "--subprogram", "0", "3", "1", "2"}, "0\n"},
    };
    for (const auto &c : cases) {
        const Result r = simhost(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[3] << " " << c.args.back();
    }
}

TEST_F(Cli, InfoShowsDescriptorProcessesAndSignals)
{
    const Result r = simhost({"info"});  // the default model, found beside simhost
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *expected : {
             "model pin_delay\n",
             "  slot 0  elaboration function   libpin_delay.so+0x",
             "  slot 1                         NULL\n",
             "  subprogram 0  change_test(real, real, real) return boolean",
             "instance block: 12 bytes (phase 0)\n",
             "process 1 edge_times (phase 1): body libpin_delay.so+0x",
             ", 42 drivers, 14 sensitivity slots\n",
             "  driver 1 -> rise_time_0\n  driver 2 -> fall_time_0\n",
             "  driver 41 -> fall_time_13\n",
             "process 2 output_delay (phase 2): body",
             ", 1 drivers, 1 sensitivity slots, variable blocks: 20 bytes\n  driver 0 -> output\n  sensitivity: input_0\n",
             "  14  output         std_ulogic out      'U'\n",
             "  56  rise_time_13   real       internal -1.7976931348623157e+308\n",
         })
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST_F(Cli, HelpAndVersion)
{
    // Every command names the version and the commit it was built from, in one form.
    for (const auto &[program, name] : {std::pair{SIMHOST_PROGRAM, "simhost"}, std::pair{STIMGEN_PROGRAM, "stimgen"},
                                        std::pair{VCDCMP_PROGRAM, "vcdcmp"}}) {
        const Result v = spawn(program, {"--version"});
        EXPECT_EQ(v.status, 0) << name << ": " << v.err;
        EXPECT_EQ(v.out, std::string(name) + " " SIMHOST_VERSION " (git " SIMHOST_COMMIT ")\n");
        EXPECT_TRUE(std::regex_match(v.out, std::regex("[a-z]+ \\d+\\.\\d+\\.\\d+ \\(git \\S+\\)\n"))) << v.out;
        EXPECT_EQ(v.err, "");
    }
    for (const char *command : {"run", "info", "eval"}) {  // after the command too, as --help
        const Result v = simhost({command, "--version"});
        EXPECT_EQ(v.status, 0) << command << ": " << v.err;
        EXPECT_EQ(v.out, "simhost " SIMHOST_VERSION " (git " SIMHOST_COMMIT ")\n") << command;
    }
    Result r = simhost({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *word : {"run", "info", "eval", "Exit status"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    r = simhost({"run", "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *word : {"--stimulus FILE", "--vcd FILE", "--wave FILE", "--gtkw FILE", "--stop-time TIME",
                             "--resolution TIME", "--signals LIST", "--include GLOB", "--exclude GLOB", "--stop-delta N",
                             "--quiet", "--stats"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // Without the option library's types and checks.
    for (const char *noise : {"TEXT", "UINT", "REQUIRED", "Excludes"})
        EXPECT_EQ(r.out.find(noise), std::string::npos) << noise << "\n" << r.out;
}

// ---- Nothing lost: inputs, signals, full disks, closed descriptors. ----

// An output is never opened over an input, whatever name it reaches it by: exit 2, one line
// naming both, and the input as it was.
TEST_F(Cli, NoOutputOverwritesAnInput)
{
    fs::copy_file(PIN_DELAY_LIBRARY, dir_ / "libm.so");
    fs::copy_file(PIN_DELAY_MANIFEST, dir_ / "m.json");
    const std::string stim = "10 ns input_0 1\n";
    file("a.stim", stim);
    file("s.vcd", stim);
    fs::create_hard_link(dir_ / "a.stim", dir_ / "hard.vcd");
    fs::create_symlink("a.stim", dir_ / "soft.vcd");
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"--stimulus", "a.stim", "--vcd", "a.stim"}, "a.stim: the VCD would overwrite the stimulus a.stim"},
        {{"--stimulus", "s.vcd", "--wave", "s.vcd"}, "s.vcd: the VCD would overwrite the stimulus s.vcd"},
        {{"--stimulus", "a.stim", "--vcd", "hard.vcd"}, "hard.vcd: the VCD would overwrite the stimulus a.stim (the same file)"},
        {{"--stimulus", "a.stim", "--vcd", "soft.vcd"}, "soft.vcd: the VCD would overwrite the stimulus a.stim (the same file)"},
        {{"--stimulus", "a.stim", "--vcd", "./m.json"}, "./m.json: the VCD would overwrite the manifest m.json (the same file)"},
        {{"--stimulus", "a.stim", "--vcd", "libm.so"}, "libm.so: the VCD would overwrite the model library libm.so"},
    };
    const std::string library = slurp(dir_ / "libm.so"), manifest = slurp(dir_ / "m.json");
    for (const auto &c : cases) {
        std::vector<std::string> args = {"run", "--model", "libm.so"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = simhost(args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, std::string("simhost: error: ") + c.error + ": an output never overwrites an input\n");
        EXPECT_EQ(slurp(dir_ / "a.stim"), stim);
        EXPECT_EQ(slurp(dir_ / "s.vcd"), stim);
        EXPECT_EQ(slurp(dir_ / "libm.so"), library);
        EXPECT_EQ(slurp(dir_ / "m.json"), manifest);
    }
    // A new file, or one that is no input, is written.
    EXPECT_EQ(simhost({"run", "--model", "libm.so", "--stimulus", "a.stim", "--vcd", "new.vcd"}).status, 0);
    EXPECT_EQ(simhost({"run", "--model", "libm.so", "--stimulus", "a.stim", "--vcd", "new.vcd"}).status, 0);
}

// Nor over another output: exit 2 before anything is written, one line naming both.
// A message quotes file names as they are, but a line break or an escape sequence in one is
// written as \xNN: every failure stays one line and drives no terminal.
TEST_F(Cli, AFileNameWithControlCharactersStaysOnOneLine)
{
    file("a\nb\x1b[2J.stim", "10 ns bogus 1\n");
    const Result r = simhost({"run", "--stimulus", "a\nb\x1b[2J.stim"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "simhost: error: a\\x0ab\\x1b[2J.stim:1: unknown signal 'bogus'\n");
    // The summary names the waveform the same way.
    file("ok.stim", "10 ns input_0 1\n");
    const Result ok = simhost({"run", "--stimulus", "ok.stim", "--vcd", "w\nx.vcd"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.out.find("; VCD w\\x0ax.vcd\n"), std::string::npos) << ok.out;
    EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 1) << ok.out;
}

TEST_F(Cli, NoOutputOverwritesAnother)
{
    file("a.stim", "10 ns input_0 1\n");
    file("old.fst", "kept");
    fs::create_symlink("old.fst", dir_ / "link.gtkw");
    // Links to a file no run has made yet (a chain of them too): the file they name is the
    // other output's.
    fs::create_symlink("new.vcd", dir_ / "to_new.gtkw");
    fs::create_symlink("to_new_fst.vcd", dir_ / "chain.vcd");
    fs::create_symlink("new.fst", dir_ / "to_new_fst.vcd");
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"--wave", "old.fst", "--gtkw", "old.fst"}, "old.fst: the save file would overwrite the FST old.fst"},
        {{"--wave", "old.fst", "--gtkw", "link.gtkw"}, "link.gtkw: the save file would overwrite the FST old.fst (the same file)"},
        {{"--wave", "new.fst", "--gtkw", "./new.fst"}, "./new.fst: the save file would overwrite the FST new.fst (the same file)"},
        {{"--wave", "new.vcd", "--vcd", "new.vcd"}, "new.vcd: the VCD would overwrite the VCD new.vcd"},
        {{"--wave", "new.fst", "--vcd", "new.fst"}, "new.fst: the VCD would overwrite the FST new.fst"},
        {{"--vcd", "new.vcd", "--gtkw", "new.vcd"}, "new.vcd: the save file would overwrite the VCD new.vcd"},
        {{"--vcd", "new.vcd", "--gtkw", "to_new.gtkw"}, "to_new.gtkw: the save file would overwrite the VCD new.vcd (the same file)"},
        {{"--wave", "new.fst", "--vcd", "chain.vcd"}, "chain.vcd: the VCD would overwrite the FST new.fst (the same file)"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"run", "--stimulus", "a.stim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = simhost(args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, std::string("simhost: error: ") + c.error + "\n");
        EXPECT_EQ(slurp(dir_ / "old.fst"), "kept");
        EXPECT_FALSE(fs::exists(dir_ / "new.fst") || fs::exists(dir_ / "new.vcd")) << c.error;
    }
    // A device takes any number of outputs.
    EXPECT_EQ(simhost({"run", "--stimulus", "a.stim", "--vcd", "/dev/null", "--gtkw", "/dev/null"}).status, 0);
    // Standard output that is a file named by another output.
    file("out.vcd", "kept");
    Streams to_file;
    to_file.out = "out.vcd";
    const Result r = wait(start(SIMHOST_PROGRAM, {"run", "--stimulus", "a.stim", "--wave", "out.vcd", "--vcd", "-"}, to_file));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "simhost: error: standard output: the VCD would overwrite the VCD out.vcd (the same file)\n");
}

// The stimulus comes through a FIFO: `text` is written, then the FIFO is held open, as a slow
// writer does, until release().
class SlowWriter {
public:
    SlowWriter(const fs::path &fifo, std::string text) : fifo_(fifo), text_(std::move(text))
    {
        std::signal(SIGPIPE, SIG_IGN);  // simhost may stop reading before all is written
        fs::remove(fifo_);
        EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        thread_ = std::thread([this] {
            fd_ = open(fifo_.c_str(), O_WRONLY);  // until simhost opens it
            for (size_t done = 0; fd_ >= 0 && done < text_.size();) {
                const ssize_t n = ::write(fd_, text_.data() + done, text_.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
        });
    }
    ~SlowWriter() { release(); }
    void release()
    {
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    fs::path fifo_;
    std::string text_;
    int fd_ = -1;
    std::thread thread_;
};

// SIGINT, SIGTERM and SIGHUP: exit 130, 143 and 129 with one line, and the VCD the same bytes
// as a full run's up to the end of a time step.
TEST_F(Cli, ASignalStopsTheRunWithTheVcdAPrefixOfAFullRun)
{
    ASSERT_EQ(spawn(STIMGEN_PROGRAM, {"--events", "100000", "--seed", "4", "--out", "all.stim"}).status, 0);
    ASSERT_EQ(simhost({"run", "--stimulus", "all.stim", "--vcd", "full.vcd"}).status, 0);
    const std::string full = slurp(dir_ / "full.vcd");
    const std::string all = slurp(dir_ / "all.stim");
    const std::string half = all.substr(0, all.find('\n', all.size() / 2) + 1);
    for (const auto &[sig, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        fs::remove(dir_ / "cut.vcd");
        SlowWriter writer(dir_ / "in.fifo", half);
        const pid_t pid = start(SIMHOST_PROGRAM, {"run", "--stimulus", "in.fifo", "--vcd", "cut.vcd"});
        // Once the VCD holds steps, simhost is running (or waits for the rest of the stimulus).
        std::error_code ec;
        while (fs::file_size(dir_ / "cut.vcd", ec) == 0 || ec)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(pid, sig);
        const Result r = wait(pid);
        writer.release();
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_TRUE(std::regex_match(r.err, std::regex(std::string("simhost: error: interrupted by ") + name +
                                                       " at [^;\n]+; the VCD cut.vcd is complete up to [^;\n]+\n")))
            << r.err;
        const std::string cut = slurp(dir_ / "cut.vcd");
        ASSERT_LT(cut.size(), full.size());
        EXPECT_EQ(full.compare(0, cut.size(), cut), 0) << "not a prefix of the full run's VCD";
        EXPECT_EQ(full[cut.size()], '#') << "does not end with a whole time step";
    }
}

// A stimulus FIFO that nobody opens for writing holds up its open: SIGINT, SIGTERM and SIGHUP
// still end the command there, with one line and the status of the signal, no output made.
TEST_F(Cli, ASignalEndsTheWaitForAStimulusFifosWriter)
{
    ASSERT_EQ(mkfifo((dir_ / "in.fifo").c_str(), 0600), 0);
    for (const auto &[sig, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        const pid_t pid = start(SIMHOST_PROGRAM, {"run", "--stimulus", "in.fifo", "--vcd", "v.vcd"});
        // Until it waits in the open (the kernel's wait for a FIFO's partner), 3 s at most.
        for (int i = 0; i < 300 && slurp(fs::path("/proc") / std::to_string(pid) / "wchan") != "wait_for_partner"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, sig);
        const std::optional<int> wstatus = wait_within(pid, 10);
        ASSERT_TRUE(wstatus) << "the signal did not end the wait";
        ASSERT_TRUE(WIFEXITED(*wstatus));
        EXPECT_EQ(WEXITSTATUS(*wstatus), 128 + sig);
        EXPECT_EQ(slurp(dir_ / "stderr"), std::string("simhost: error: interrupted by ") + name +
                                              " while opening the stimulus\n");
        EXPECT_FALSE(fs::exists(dir_ / "v.vcd"));
    }
}

// Past the stop time the run ends, though the writer of the pipe has not closed it.
TEST_F(Cli, AStopTimeDoesNotWaitForASlowPipe)
{
    SlowWriter writer(dir_ / "in.fifo", "0 ns input_0 1\n5 ns input_0 0\n20 ns input_0 1\n");
    const Result r = simhost({"run", "--stimulus", "in.fifo", "--stop-time", "10 ns", "--vcd", "v.vcd"});
    writer.release();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("simhost: simulated to 10 ns (--stop-time), last activity at 5 ns: ", 0), 0u) << r.out;
}

TEST_F(Cli, WriteFailuresAreReportedAndExit1)
{
    // A full disk stops the run when the VCD is written, not after the whole input: the fault
    // on the stimulus's last line is never reached.
    ASSERT_EQ(spawn(STIMGEN_PROGRAM, {"--events", "100000", "--seed", "4", "--out", "all.stim"}).status, 0);
    std::ofstream(dir_ / "all.stim", std::ios::app) << "bad line\n";
    Result r = simhost({"run", "--stimulus", "all.stim", "--vcd", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("simhost: error: /dev/full: cannot write the VCD: No space left on device (at ", 0), 0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    // A stimulus fault, and the VCD cannot be written out either: one line, no claim about it.
    file("bad.stim", "10 ns input_0 1\n20 ns input_0 0\n30 ns input_9 Q\n");
    r = simhost({"run", "--stimulus", "bad.stim", "--vcd", "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(std::regex_match(r.err, std::regex("simhost: error: bad.stim:3: [^\n]*; and the VCD /dev/full could "
                                                   "not be written: cannot write the VCD: No space left on device\n")))
        << r.err;

    // Standard output on a full disk: info, eval and run's summary.
    file("a.stim", "10 ns input_0 1\n");
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"info"}, {"eval", "--subprogram", "0", "5", "4", "2"}, {"run", "--stimulus", "a.stim", "--no-vcd"}}) {
        r = wait(start(SIMHOST_PROGRAM, args, Streams{"/dev/full", false}));
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "simhost: error: standard output: write error: No space left on device\n") << args[0];
    }
    r = wait(start(SIMHOST_PROGRAM, {"--help"}, Streams{"/dev/full", false}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "simhost: error: standard output: write error: No space left on device\n");
    // vcdcmp's report on a full standard output is lost: an error, not its verdict.
    ASSERT_EQ(simhost({"run", "--stimulus", "a.stim", "--vcd", "a.vcd"}).status, 0);
    r = wait(start(VCDCMP_PROGRAM, {"a.vcd", "a.vcd"}, Streams{"/dev/full", false}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vcdcmp: error: standard output: write error: No space left on device\n");
    // The VCD on a full standard output: its own line only.
    r = wait(start(SIMHOST_PROGRAM, {"run", "--stimulus", "all.stim", "--vcd", "-"}, Streams{"/dev/full", false}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("simhost: error: standard output: cannot write the VCD: No space left on device (at ", 0), 0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    // A closed pipe (a reader that stopped, as `| head` does) is a failed write, not death by
    // SIGPIPE, and the FST written beside it is finished.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    Streams to_pipe;
    to_pipe.out_fd = fds[1];
    const pid_t pid = start(SIMHOST_PROGRAM, {"run", "--stimulus", "all.stim", "--vcd", "-", "--wave", "p.fst"}, to_pipe);
    close(fds[1]);
    r = wait(pid);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("simhost: error: standard output: cannot write the VCD: Broken pipe (at ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_GT(fs::file_size(dir_ / "p.fst"), 0u);

    // An FST or a save file that cannot be created is refused as a VCD is, before the run.
    r = simhost({"run", "--stimulus", "a.stim", "--wave", "no/such/dir/w.fst"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "simhost: error: no/such/dir/w.fst: cannot write the FST: No such file or directory\n");
    r = simhost({"run", "--stimulus", "a.stim", "--wave", "w.fst", "--gtkw", "no/such/dir/w.gtkw"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "simhost: error: no/such/dir/w.gtkw: cannot write the save file: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir_ / "w.fst"));
}

// With descriptors 0 to 2 closed, the first file opened must not take one of them: the error
// message would be written into the VCD.
TEST_F(Cli, ClosedStandardDescriptorsDoNotReceiveTheVcd)
{
    file("bad.stim", "10 ns input_0 1\n20 ns input_0 0\n30 ns input_9 Q\n");
    Streams closed;
    closed.closed = true;
    const Result r = wait(start(SIMHOST_PROGRAM, {"run", "--stimulus", "bad.stim", "--vcd", "v.vcd"}, closed));
    EXPECT_EQ(r.status, 2);
    const std::string vcd = slurp(dir_ / "v.vcd");
    EXPECT_EQ(vcd.rfind("$version", 0), 0u) << vcd.substr(0, 200);
    EXPECT_EQ(vcd.find("error"), std::string::npos) << vcd;
}

// Every file a writer creates is its own: an FST's side file (the FST library's NAME.hier) is
// made in a directory of the FST's own beside it, never over a file of that name.
TEST_F(Cli, AnFstsSideFileNeverMeetsAFileOfItsName)
{
    const std::string stim = "10 ns input_0 1\n20 ns input_0 0\n";
    file("w.fst.hier", stim);
    Result r = simhost({"run", "--stimulus", "w.fst.hier", "--wave", "w.fst"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir_ / "w.fst.hier"), stim);
    EXPECT_GT(fs::file_size(dir_ / "w.fst"), 0u);
    file("a.stim", stim);
    r = simhost({"run", "--stimulus", "a.stim", "--wave", "q.fst", "--vcd", "q.fst.hier"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("; FST q.fst, VCD q.fst.hier"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(dir_ / "q.fst.hier").rfind("$version simhost $end\n", 0), 0u);
    EXPECT_GT(fs::file_size(dir_ / "q.fst"), 0u);
    for (const auto &e : fs::directory_iterator(dir_))  // no directory of an FST's left behind
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

// A run that cannot start (too few descriptors for its outputs; a save file that would be a
// directory) leaves every existing file as it was and creates none.
TEST_F(Cli, ARunThatCannotStartLeavesEveryFileAsItWas)
{
    file("a.stim", "10 ns input_0 1\n");
    file("x.fst", "kept fst");
    file("x.vcd", "kept vcd");
    fs::create_directory(dir_ / "d.gtkw");
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();
    const struct {
        std::string shell;  // run in `sh -c` before simhost
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {"ulimit -n 8", {"--wave", "x.fst", "--vcd", "x.vcd", "--gtkw", "x.gtkw"}, "x.fst: cannot write the FST: Too many open files"},
        {"ulimit -n 8", {"--vcd", "x.vcd", "--wave", "y.fst"}, "y.fst: cannot write the FST: Too many open files"},
        {":", {"--vcd", "x.vcd", "--wave", "y.fst", "--gtkw", "d.gtkw"},
         "d.gtkw: the save file would go to a directory: an output is a regular file, a device such as /dev/null, or "
         "standard output (-)"},
    };
    for (const auto &c : cases) {
#if defined(__SANITIZE_ADDRESS__)
        // UndefinedBehaviorSanitizer's vptr check probes memory through a pipe: out of
        // descriptors it reports every object it checks as invalid.
        if (c.shell.starts_with("ulimit -n"))
            continue;
#endif
        std::vector<std::string> args = {"-c", c.shell + "; exec \"$0\" \"$@\"", SIMHOST_PROGRAM, "run", "--stimulus", "a.stim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = spawn("/bin/sh", args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, std::string("simhost: error: ") + c.error + "\n");
        EXPECT_EQ(slurp(dir_ / "x.fst"), "kept fst");
        EXPECT_EQ(slurp(dir_ / "x.vcd"), "kept vcd");
        std::vector<std::string> now = listing();
        std::erase_if(now, [](const std::string &n) { return n == "stdout" || n == "stderr"; });
        std::vector<std::string> want = before;
        std::erase_if(want, [](const std::string &n) { return n == "stdout" || n == "stderr"; });
        EXPECT_EQ(now, want) << c.error;
    }
}

// A waveform being written is locked: a second writer is refused (exit 2), whatever its format
// calls it, and the file is left to the first.
TEST_F(Cli, ASecondWriterOfAWaveformIsRefused)
{
    file("a.stim", "10 ns input_0 1\n");
    for (const char *name : {"w.vcd", "w.fst"}) {
        file(name, "the first writer's");
        const int fd = open((dir_ / name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        for (const char *option : {"--vcd", "--wave"}) {
            const Result r = simhost({"run", "--stimulus", "a.stim", option, name});
            EXPECT_EQ(r.status, 2) << name << " " << option;
            const std::string what = std::string(option) == "--vcd" || std::string(name) == "w.vcd" ? "VCD" : "FST";
            EXPECT_EQ(r.err, "simhost: error: " + std::string(name) + ": the " + what + " is being written by another process\n");
            EXPECT_EQ(slurp(dir_ / name), "the first writer's");
        }
        close(fd);
        EXPECT_EQ(simhost({"run", "--stimulus", "a.stim", "--wave", name}).status, 0) << name;
    }
}

// A FIFO or a directory is no file to write a waveform or save file into: refused at once
// (exit 2), without waiting for a reader, and left as it is. Devices and standard output take
// waveforms as before.
TEST_F(Cli, AnOutputThatIsNoRegularFileIsRefused)
{
    file("a.stim", "10 ns input_0 1\n");
    for (const char *fifo : {"p.vcd", "p.fst", "p.gtkw"})
        ASSERT_EQ(mkfifo((dir_ / fifo).c_str(), 0600), 0);
    fs::create_directory(dir_ / "d.fst");
    const char *const tail = ": an output is a regular file, a device such as /dev/null, or standard output (-)\n";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--vcd", "p.vcd"}, "p.vcd: the VCD would go to a FIFO"},
        {{"--wave", "p.fst"}, "p.fst: the FST would go to a FIFO"},
        {{"--wave", "d.fst"}, "d.fst: the FST would go to a directory"},
        {{"--vcd", "v.vcd", "--gtkw", "p.gtkw"}, "p.gtkw: the save file would go to a FIFO"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"run", "--stimulus", "a.stim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = simhost(args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_EQ(r.err, "simhost: error: " + c.error + tail);
        struct stat st {};
        EXPECT_EQ(stat((dir_ / "p.fst").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.error;
        EXPECT_FALSE(fs::exists(dir_ / "v.vcd"));
    }
    EXPECT_EQ(simhost({"run", "--stimulus", "a.stim", "--vcd", "/dev/null"}).status, 0);
}

// Limits of the machine are failed writes of the run (exit 1, one line), never a signal: a
// file-size limit (ulimit -f), a full disk under an FST, too little address space for the FST
// library's buffers; and the FST library's temporary buffers need no room in /tmp.
TEST_F(Cli, WriteLimitsAreFailuresOfTheRun)
{
    ASSERT_EQ(spawn(STIMGEN_PROGRAM, {"--events", "100000", "--seed", "4", "--out", "all.stim"}).status, 0);
    const auto in_shell = [&](const std::string &shell, std::vector<std::string> args) {
        args.insert(args.begin(), {"-c", shell, SIMHOST_PROGRAM, "run", "--stimulus", "all.stim"});
        return spawn("/bin/sh", args);
    };
    const auto one_line = [](const Result &r, const std::string &start) {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("simhost: error: " + start, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    };
    // The VCD is cut back to its last whole time step: what a full run writes up to a time
    // stamp, the step before it named. An FST that could not be written leaves the old one,
    // and each of its names, as it was.
    ASSERT_EQ(simhost({"run", "--stimulus", "all.stim", "--vcd", "full.vcd", "--quiet"}).status, 0);
    const std::string full = slurp(dir_ / "full.vcd");
    Result r = in_shell("ulimit -f 100; exec \"$0\" \"$@\"", {"--vcd", "f.vcd"});
    one_line(r, "f.vcd: cannot write the VCD: File too large (at ");
    std::smatch up_to;
    ASSERT_TRUE(std::regex_search(r.err, up_to, std::regex("\\(at [^)]+\\); the VCD f.vcd is complete up to ([0-9.]+) us\n$")))
        << r.err;
    const std::string cut = slurp(dir_ / "f.vcd");
    ASSERT_GT(cut.size(), 50000u);
    EXPECT_LE(cut.size(), 100u * 1024);
    EXPECT_EQ(full.compare(0, cut.size(), cut), 0) << "not what a full run writes";
    EXPECT_EQ(full[cut.size()], '#') << "cut inside a time step";
    const size_t stamp = cut.rfind("\n#");
    ASSERT_NE(stamp, std::string::npos);
    EXPECT_EQ(std::stod(cut.substr(stamp + 2)), std::round(std::stod(up_to[1]) * 1e9)) << "the step named is not the last";
    // The same for a VCD on a standard output that is a file of its own.
    r = in_shell("ulimit -f 100; exec \"$0\" \"$@\"", {"--vcd", "-"});
    one_line(r, "standard output: cannot write the VCD: File too large (at ");
    EXPECT_TRUE(std::regex_search(r.err, std::regex("\\); the VCD on stdout is complete up to [0-9.]+ us\n$"))) << r.err;
    const std::string out = slurp(dir_ / "stdout");
    ASSERT_GT(out.size(), 50000u);
    EXPECT_EQ(full.compare(0, out.size(), out), 0) << "not what a full run writes";
    EXPECT_EQ(full[out.size()], '#') << "cut inside a time step";
    file("f.fst", "old waveform");
    fs::create_hard_link(dir_ / "f.fst", dir_ / "other.fst");
    one_line(in_shell("ulimit -f 100; exec \"$0\" \"$@\"", {"--wave", "f.fst"}),
             "f.fst: cannot write the FST (it does not read back) (at ");
    EXPECT_EQ(slurp(dir_ / "f.fst"), "old waveform");
    EXPECT_EQ(slurp(dir_ / "other.fst"), "old waveform");
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory needs the address space
    one_line(in_shell("ulimit -v 100000; exec \"$0\" \"$@\"", {"--wave", "v.fst"}), "v.fst: cannot write the FST: Cannot allocate memory");
#endif

    // A private mount namespace: a full tmpfs over /tmp, another as the FST's directory.
    if (spawn("/usr/bin/unshare", {"-m", "true"}).status != 0)
        GTEST_SKIP() << "no private mount namespace (unshare -m needs CAP_SYS_ADMIN or user namespaces)";
    if (fs::weakly_canonical(SIMHOST_PROGRAM).string().starts_with("/tmp/") || fs::weakly_canonical(dir_).string().starts_with("/tmp/"))
        GTEST_SKIP() << "the build tree lies in /tmp, which the full tmpfs would hide";
    fs::create_directory(dir_ / "full");
    fs::create_directory(dir_ / "small");
    const std::string mounts = "mount -t tmpfs -o size=16k tmpfs full && dd if=/dev/zero of=full/fill bs=4k count=8 2>/dev/null; "
                               "mount -t tmpfs -o size=64k tmpfs small && mount --bind full /tmp && ";
    r = spawn("/usr/bin/unshare", {"-m", "sh", "-c", mounts + "exec \"$0\" \"$@\"", SIMHOST_PROGRAM, "run",
                                   "--stimulus", "all.stim", "--wave", "t.fst", "--no-vcd"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(fs::file_size(dir_ / "t.fst"), 0u);
    r = spawn("/usr/bin/unshare", {"-m", "sh", "-c", mounts + "\"$0\" \"$@\"; s=$?; ls -A small > small.txt; exit $s",
                                   SIMHOST_PROGRAM, "run", "--stimulus", "all.stim", "--wave", "small/o.fst", "--no-vcd"});
    one_line(r, "small/o.fst: cannot write the FST (it does not read back) (at ");
    EXPECT_EQ(slurp(dir_ / "small.txt"), "");  // nothing half written left there
    // A full disk under a VCD: cut back to its last whole step, as for the size limit.
    r = spawn("/usr/bin/unshare", {"-m", "sh", "-c", mounts + "\"$0\" \"$@\"; s=$?; cp small/o.vcd small.vcd; exit $s",
                                   SIMHOST_PROGRAM, "run", "--stimulus", "all.stim", "--vcd", "small/o.vcd"});
    one_line(r, "small/o.vcd: cannot write the VCD: No space left on device (at ");
    EXPECT_TRUE(std::regex_search(r.err, std::regex("; the VCD small/o.vcd is complete up to [0-9.]+ us\n$"))) << r.err;
    const std::string on_full = slurp(dir_ / "small.vcd");
    ASSERT_GT(on_full.size(), 1000u);
    EXPECT_EQ(full.compare(0, on_full.size(), on_full), 0);
    EXPECT_EQ(full[on_full.size()], '#');
    // A save file that cannot be written on a full disk leaves the old one as it was, and
    // nothing beside it.
    const std::string old_save = "mount -t tmpfs -o size=16k tmpfs full && echo old > full/s.gtkw && "
                                 "dd if=/dev/zero of=full/fill bs=4k count=8 2>/dev/null; ";
    r = spawn("/usr/bin/unshare", {"-m", "sh", "-c", old_save + "\"$0\" \"$@\"; s=$?; cat full/s.gtkw > s.txt; "
                                   "ls -A full > full.txt; exit $s",
                                   SIMHOST_PROGRAM, "run", "--stimulus", "all.stim", "--wave", "t.fst", "--gtkw", "full/s.gtkw"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "simhost: error: full/s.gtkw: cannot write the save file: No space left on device\n");
    EXPECT_EQ(slurp(dir_ / "s.txt"), "old\n");
    EXPECT_EQ(slurp(dir_ / "full.txt"), "fill\ns.gtkw\n");
}

// A VCD on a pipe nobody reads blocks its writes: SIGINT, SIGTERM and SIGHUP still end the run
// (within about a second), with one line, the status of the signal, and the FST beside it
// finished.
TEST_F(Cli, ASignalStopsARunWhoseStandardOutputNobodyReads)
{
    ASSERT_EQ(spawn(STIMGEN_PROGRAM, {"--events", "100000", "--seed", "4", "--out", "all.stim"}).status, 0);
    for (const auto &[sig, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        fs::remove(dir_ / "p.fst");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        Streams to_pipe;
        to_pipe.out_fd = fds[1];
        const pid_t pid = start(SIMHOST_PROGRAM, {"run", "--stimulus", "all.stim", "--vcd", "-", "--wave", "p.fst"}, to_pipe);
        close(fds[1]);
        // The pipe holds 64 KiB; the VCD is larger, so simhost soon waits in a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, sig);
        const std::optional<int> wstatus = wait_within(pid, 20);
        close(fds[0]);
        ASSERT_TRUE(wstatus) << "the signal did not end the run";
        ASSERT_TRUE(WIFEXITED(*wstatus));
        EXPECT_EQ(WEXITSTATUS(*wstatus), 128 + sig);
        const std::string err = slurp(dir_ / "stderr");
        EXPECT_TRUE(std::regex_match(err, std::regex(std::string("simhost: error: interrupted by ") + name +
                                                     "; standard output: cannot write the VCD: [^\n]+ \\(at [^\n]+\\)\n")))
            << err;
        EXPECT_GT(fs::file_size(dir_ / "p.fst"), 0u);
    }
}

// Waveforms and the save file through links: the file a symbolic link names is written and the
// link stays a link; an FST and the save file take the place of the old file only when they
// are complete, so another hard link to it keeps the old contents; a finished run and a
// stopped one alike leave no name holding an empty file.
TEST_F(Cli, OutputsThroughLinksNeverEmptyWhatTheyName)
{
    file("a.stim", branches);
    file("bad.stim", "10 ns input_0 1\n20 ns input_0 0\n30 ns input_9 Q\n");
    const struct {
        const char *stimulus;
        int status;
    } runs[] = {{"a.stim", 0}, {"bad.stim", 2}};
    for (const auto &run : runs) {
        SCOPED_TRACE(run.stimulus);
        for (const char *d : {"res", "keep"}) {
            fs::remove_all(dir_ / d);
            fs::create_directory(dir_ / d);
        }
        for (const char *name : {"latest.fst", "latest.vcd", "latest.gtkw"}) {
            fs::remove(dir_ / name);
            fs::create_symlink(std::string("res/real") + fs::path(name).extension().string(), dir_ / name);
        }
        for (const char *ext : {".fst", ".vcd", ".gtkw"}) {
            file(std::string("res/real") + ext, std::string("old") + ext);
            fs::create_hard_link(dir_ / (std::string("res/real") + ext), dir_ / (std::string("keep/other") + ext));
        }
        const Result r = simhost({"run", "--stimulus", run.stimulus, "--wave", "latest.fst", "--vcd", "latest.vcd", "--gtkw",
                                  "latest.gtkw"});
        EXPECT_EQ(r.status, run.status) << r.err;
        for (const char *name : {"latest.fst", "latest.vcd", "latest.gtkw"})
            EXPECT_TRUE(fs::is_symlink(dir_ / name)) << name;
        const std::string fst = slurp(dir_ / "res/real.fst"), vcd = slurp(dir_ / "res/real.vcd");
        EXPECT_EQ(fst.rfind(std::string(1, '\0'), 0), 0u);  // an FST's header block
        EXPECT_EQ(vcd.rfind("$version simhost $end\n", 0), 0u);
        EXPECT_EQ(slurp(dir_ / "keep/other.fst"), "old.fst");
        EXPECT_EQ(slurp(dir_ / "keep/other.vcd"), vcd);  // written where it is: one file, two names
        EXPECT_EQ(slurp(dir_ / "keep/other.gtkw"), "old.gtkw");
        const std::string gtkw = slurp(dir_ / "res/real.gtkw");
        EXPECT_NE(gtkw.find("[dumpfile] \"" + (dir_ / "latest.fst").string() + "\"\n"), std::string::npos) << gtkw;
        std::vector<std::string> res;
        for (const auto &e : fs::directory_iterator(dir_ / "res"))
            res.push_back(e.path().filename().string());
        std::sort(res.begin(), res.end());
        EXPECT_EQ(res, (std::vector<std::string>{"real.fst", "real.gtkw", "real.vcd"}));
    }
}

// A SIGKILLed FST run leaves its private directory (.NAME.XXXXXX) behind; the next run that
// writes that FST removes it, and a run that writes it meanwhile keeps its own.
TEST_F(Cli, TheNextRunRemovesWhatAKilledFstRunLeft)
{
    ASSERT_EQ(spawn(STIMGEN_PROGRAM, {"--events", "20000", "--seed", "4", "--out", "all.stim"}).status, 0);
    const std::string all = slurp(dir_ / "all.stim");
    const auto private_dirs = [&] {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_))
            if (e.path().filename().string().starts_with(".k.fst."))
                names.push_back(e.path().filename().string());
        return names;
    };
    SlowWriter writer(dir_ / "in.fifo", all.substr(0, all.find('\n', all.size() / 2) + 1));
    const pid_t pid = start(SIMHOST_PROGRAM, {"run", "--stimulus", "in.fifo", "--wave", "k.fst"});
    for (int i = 0; i < 2000 && private_dirs().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(private_dirs().size(), 1u);
    // A second run while the first is alive: refused, and the first's directory stays.
    Result r = simhost({"run", "--stimulus", "all.stim", "--wave", "k.fst"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(private_dirs().size(), 1u);
    kill(pid, SIGKILL);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    writer.release();
    ASSERT_EQ(private_dirs().size(), 1u) << "the killed run left nothing to clean";
    r = simhost({"run", "--stimulus", "all.stim", "--wave", "k.fst"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(private_dirs().empty());
    EXPECT_GT(fs::file_size(dir_ / "k.fst"), 0u);
}

// The save file names the waveform and itself in quotes, read from the first quote of the line
// to the last: a quote in a name stays as it is; a line break or another control character is
// refused before the run (exit 2), as it would begin a line of its own.
TEST_F(Cli, NamesInTheSaveFileCannotInjectLines)
{
    file("a.stim", "10 ns input_0 1\n");
    Result r = simhost({"run", "--stimulus", "a.stim", "--wave", "q\"uo\"te.fst", "--gtkw", "s\"1.gtkw"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string gtkw = slurp(dir_ / "s\"1.gtkw");
    // Each tag once, at the start of a line, its name between the first and the last quote.
    for (const auto &[tag, name] : {std::pair{std::string("[dumpfile] "), dir_ / "q\"uo\"te.fst"},
                                    {std::string("[savefile] "), dir_ / "s\"1.gtkw"}}) {
        const size_t at = gtkw.find("\n" + tag);
        ASSERT_NE(at, std::string::npos) << gtkw;
        const std::string line = gtkw.substr(at + 1, gtkw.find('\n', at + 1) - at - 1);
        EXPECT_EQ(line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1), name.string()) << line;
    }
    for (const char *bad : {"new\nline", "carriage\rreturn", "tab\there", "escape\x1b[0m"}) {
        SCOPED_TRACE(bad);
        for (const bool in_wave : {true, false}) {
            const std::string wave = in_wave ? std::string(bad) + ".vcd" : "w.vcd";
            const std::string save = in_wave ? "s.gtkw" : std::string(bad) + ".gtkw";
            r = simhost({"run", "--stimulus", "a.stim", "--vcd", wave, "--gtkw", save});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err.rfind("simhost: error: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(std::string(": the save file cannot name ") + (in_wave ? "the waveform \"" : "its own file \"")),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("\": a control character in a name (a line break, a tab, ...) would break its line\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(fs::exists(dir_ / wave) || fs::exists(dir_ / save));
        }
    }
}

// The save file's first screen: the inputs, the output, then the internal signals that changed
// in the run (as the waveform itself says: after time 0), reals as value traces; those that
// did not change in a closed group at the end; the zoom fits the whole run in the wave pane.
TEST_F(Cli, TheSaveFileShowsTheSignalsThatChangedFirst)
{
    file("a.stim", branches);
    const Result r = simhost({"run", "--stimulus", "a.stim", "--vcd", "a.vcd", "--gtkw", "a.gtkw"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The internal signals the VCD shows changing after #0.
    std::map<std::string, std::string> names;  // identifier -> name
    std::set<std::string> changed;
    std::vector<std::string> internal;
    std::istringstream vcd(slurp(dir_ / "a.vcd"));
    bool after_zero = false;
    uint64_t last = 0;
    for (std::string l; std::getline(vcd, l);) {
        std::smatch v;
        if (std::regex_match(l, v, std::regex("\\$var \\S+ \\d+ (\\S+) (\\S+) \\$end"))) {
            names[v[1]] = v[2];
            if (!v[2].str().starts_with("input_") && v[2] != "output")
                internal.push_back(v[2]);
        } else if (l.starts_with("#")) {
            last = std::stoull(l.substr(1));
            after_zero = last > 0;
        } else if (after_zero && !l.empty()) {
            changed.insert(names[l[0] == 'r' ? l.substr(l.find(' ') + 1) : l.substr(1)]);
        }
    }
    std::string shown, closed;
    for (const std::string &n : internal)
        (changed.count(n) ? shown : closed) += "pin_delay." + n + "\n";
    ASSERT_FALSE(shown.empty());
    ASSERT_FALSE(closed.empty());
    const std::string gtkw = slurp(dir_ / "a.gtkw");
    EXPECT_NE(gtkw.find("@1000200\n-outputs\n@800200\n-internal\n@40020\n" + shown + "@1000200\n-internal\n"
                        "@c00200\n-internal, unchanged\n@40020\n" + closed + "@1401200\n-internal, unchanged\n"),
              std::string::npos)
        << gtkw;
    // A pixel is 2^-zoom / 200 time units; the wave pane is what the window (1400 pixels wide)
    // leaves beside the tree (200) and the names (220): the run fills most of it.
    std::smatch zoom;
    ASSERT_TRUE(std::regex_search(gtkw, zoom, std::regex("\n\\*(-?[0-9.]+) 0 ")));
    const double pane = std::exp2(-std::stod(zoom[1])) / 200 * (1400 - 200 - 220);
    EXPECT_GT(pane, static_cast<double>(last));
    EXPECT_LT(pane, static_cast<double>(last) * 1.3);
}

}  // namespace
