#include "fuzz/fuzz_checks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <optional>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/eval.h"
#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "common/manifest.h"
#include "common/stimulus_binary_format.h"
#include "kernel/model_library.h"
#include "simulation/simulation.h"
#include "stimulus/stimulus_reader.h"
#include "wave/vcd_reader.h"
#include "wave/vcd_writer.h"
#include "wave/wave_reader.h"

#include <nlohmann/json.hpp>

namespace fuzzcheck {

void fuzz_check_failed(const char *check, const char *what, std::string_view detail)
{
    std::fprintf(stderr, "%s: %s: %.*s\n", check, what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

namespace {

#define REQUIRE(check, cond, detail)                                \
    do {                                                            \
        if (!(cond))                                                \
            fuzz_check_failed(check, "failed: " #cond, (detail));   \
    } while (0)

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An error message is one line of printable text: no newline or other control character that
// could break a log or a terminal.
bool one_printable_line(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

// ---- manifest ----

constexpr const char *manifest_source = "fuzz.json";

std::string folded(std::string s)
{
    for (char &ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Whether some object of a JSON text holds a key twice: a SAX pass of its own, so that the
// parser's duplicate test is checked against another way of finding them.
bool has_duplicate_key(std::string_view text)
{
    struct Keys : nlohmann::json_sax<nlohmann::json> {
        std::vector<std::set<std::string>> open;  // the keys of each open object; arrays push none
        std::vector<bool> is_object;
        bool duplicate = false;
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t &) override { return true; }
        bool string(string_t &) override { return true; }
        bool binary(binary_t &) override { return true; }
        bool start_object(std::size_t) override
        {
            open.emplace_back();
            return true;
        }
        bool key(string_t &k) override
        {
            duplicate = duplicate || !open.back().insert(k).second;
            return true;
        }
        bool end_object() override
        {
            open.pop_back();
            return true;
        }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }
    } keys;
    nlohmann::json::sax_parse(text.begin(), text.end(), &keys);
    return keys.duplicate;
}

void check_manifest_accepted(const simhost::Manifest &m, std::string_view input)
{
    const char *c = "manifest";
    REQUIRE(c, !has_duplicate_key(input), "a key given twice in one object was accepted");
    std::set<std::string> process_names;
    for (const simhost::ManifestProcess &p : m.processes)
        REQUIRE(c, process_names.insert(folded(p.name)).second, p.name);
    REQUIRE(c, m.source == manifest_source, m.source);
    REQUIRE(c, !m.signals.empty(), m.model);
    REQUIRE(c, m.signals.size() <= simhost::manifest_max_signals, m.model);
    REQUIRE(c, m.processes.size() <= simhost::manifest_max_processes, m.model);
    std::set<int32_t> phases;
    for (size_t i = 0; i < m.signals.size(); ++i) {
        const simhost::ManifestSignal &s = m.signals[i];
        REQUIRE(c, !s.name.empty() && one_printable_line(s.name), s.name);
        REQUIRE(c, m.find_signal(s.name) == static_cast<int32_t>(i), s.name);
        if (s.type == simhost::SignalType::std_ulogic)
            REQUIRE(c, s.initial <= 8, s.name);
    }
    for (const simhost::ManifestProcess &p : m.processes) {
        REQUIRE(c, one_printable_line(p.name), p.name);
        REQUIRE(c, p.phase != m.instance_phase, p.name);
        REQUIRE(c, !m.close_phase || p.phase != *m.close_phase, p.name);
        REQUIRE(c, phases.insert(p.phase).second, p.name);
        for (int32_t size : p.variable_blocks)
            REQUIRE(c, size >= 0 && size <= simhost::manifest_max_variable_block, p.name);
    }
    for (const simhost::ManifestSubprogram &s : m.subprograms)
        REQUIRE(c, s.parameters.size() <= simhost::manifest_max_parameters, s.name);
}

// ---- stimulus ----

// The pin-delay model's ports, two of its internal signals, and a real input port (vin).
constexpr int32_t stimulus_real_input = 17;
const std::vector<simhost::StimulusSignal> &stimulus_signals()
{
    static const std::vector<simhost::StimulusSignal> signals = [] {
        std::vector<simhost::StimulusSignal> v;
        for (int32_t i = 0; i < 14; ++i)
            v.push_back({"input_" + std::to_string(i), i, true});
        v.push_back({"output", 14, false});
        v.push_back({"event_time_0", 15, false, true});
        v.push_back({"fall_time_1", 16, false, true});
        v.push_back({"vin", stimulus_real_input, true, true});
        return v;
    }();
    return signals;
}

struct StimulusRun {
    std::vector<simhost::StimulusEvent> events;
    std::string error;  // empty when the whole text was read
};

StimulusRun read_stimulus(std::string_view input, int64_t resolution_fs)
{
    const char *c = "stimulus";
    const std::string name = "fuzz.stim";
    StimulusRun run;
    simhost::StimulusReader reader(simhost::StimulusText{name, input}, stimulus_signals(), resolution_fs);
    std::map<int32_t, std::pair<int64_t, uint32_t>> last;  // signal -> its latest (step, delta)
    try {
        while (auto ev = reader.next()) {
            REQUIRE(c, (ev->signal >= 0 && ev->signal < 14) || ev->signal == stimulus_real_input, name);
            REQUIRE(c, ev->signal == stimulus_real_input ? std::isfinite(std::bit_cast<double>(ev->value)) : ev->value <= 8,
                    name);
            REQUIRE(c, ev->step >= 0, name);
            REQUIRE(c, ev->line >= 1 && ev->line <= reader.line(), name);
            if (!run.events.empty()) {
                const simhost::StimulusEvent &prev = run.events.back();
                REQUIRE(c, std::tie(prev.step, prev.delta) <= std::tie(ev->step, ev->delta), "out of order");
                REQUIRE(c, prev.line < ev->line, "lines out of order");
            }
            auto [it, fresh] = last.try_emplace(ev->signal, ev->step, ev->delta);
            REQUIRE(c, fresh || it->second != std::make_pair(ev->step, ev->delta), "duplicate event");
            it->second = {ev->step, ev->delta};
            run.events.push_back(*ev);
        }
        REQUIRE(c, !reader.next(), "events after the end");
    } catch (const simhost::StimulusError &e) {
        run.error = e.what();
        REQUIRE(c, one_printable_line(run.error), run.error);
        REQUIRE(c, starts_with(run.error, name + ":"), run.error);
        // The reader stays at the fault.
        bool again = false;
        try {
            reader.next();
        } catch (const simhost::StimulusError &e2) {
            again = run.error == e2.what();
        }
        REQUIRE(c, again, run.error);
    }
    return run;
}

// ---- eval operands ----

bool digits(std::string_view s, size_t *i, bool hex)
{
    const size_t start = *i;
    while (*i < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[*i]))
                                 : std::isdigit(static_cast<unsigned char>(s[*i]))))
        ++*i;
    return *i > start;
}

bool iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

// The literals a real operand may be written as: [+-] then a decimal floating literal, a
// hexadecimal one (0x1.8p3), inf, infinity, nan or nan(chars).
bool is_real_literal(std::string_view s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::string_view body = s.substr(i);
    if (iequal(body, "inf") || iequal(body, "infinity") || iequal(body, "nan"))
        return true;
    if (body.size() >= 5 && iequal(body.substr(0, 4), "nan(") && body.back() == ')') {
        for (char ch : body.substr(4, body.size() - 5))
            if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_')
                return false;
        return true;
    }
    const bool hex = body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
    if (hex)
        i += 2;
    const bool whole = digits(s, &i, hex);
    bool fraction = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digits(s, &i, hex);
    }
    if (!whole && !fraction)
        return false;
    if (i < s.size() && (hex ? (s[i] == 'p' || s[i] == 'P') : (s[i] == 'e' || s[i] == 'E'))) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits(s, &i, false))
            return false;
    }
    return i == s.size();
}

bool same_real(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

void check_real_operand(std::string_view text, double x)
{
    const char *c = "eval operands";
    REQUIRE(c, is_real_literal(text), text);
    // What eval prints reads back as the same value.
    const std::string printed = simhost::format_real(x);
    REQUIRE(c, same_real(simhost::parse_real_operand(printed, 0), x), printed);
}

}  // namespace

void check_manifest(std::string_view input)
{
    try {
        check_manifest_accepted(simhost::parse_manifest(input, manifest_source), input);
    } catch (const simhost::ManifestError &e) {
        const std::string what = e.what();
        REQUIRE("manifest", one_printable_line(what), what);
        REQUIRE("manifest", starts_with(what, std::string(manifest_source) + ": "), what);
    }
}

namespace {

// The input as a file: a memory file, named by its /proc/self/fd path.
struct MemoryFile {
    MemoryFile(const char *c, std::string_view input) : fd(memfd_create("input", MFD_CLOEXEC))
    {
        REQUIRE(c, fd >= 0, "memfd_create failed");
        for (size_t done = 0; done < input.size();) {
            const ssize_t n = write(fd, input.data() + done, input.size() - done);
            REQUIRE(c, n > 0, "writing the memory file failed");
            done += static_cast<size_t>(n);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;
    ~MemoryFile() { close(fd); }
    int fd;
    std::string path;
};

// A reader's WaveError: one printable line naming the file, the message's own words and at
// most two excerpts of the input (40 characters each, escaped 4 to 1: the two names of a clash).
void check_wave_error(const char *c, const simhost::WaveError &e, const std::string &path)
{
    const std::string what = e.what();
    REQUIRE(c, one_printable_line(what), what);
    REQUIRE(c, starts_with(what, path + ":"), what);
    REQUIRE(c, what.size() < 600, what);
}

// The signals read_wave gives: increasing times, one value each, std_ulogic codes in range.
void check_contents(const char *c, const simhost::WaveContents &w)
{
    for (const simhost::SignalChanges &sig : w.signals) {
        REQUIRE(c, sig.times.size() == (sig.real ? sig.reals.size() : sig.codes.size()), sig.name);
        for (size_t i = 1; i < sig.times.size(); ++i)
            REQUIRE(c, sig.times[i - 1] < sig.times[i], sig.name);
        for (const uint8_t code : sig.codes)
            REQUIRE(c, code <= 8, sig.name);
    }
    REQUIRE(c, !w.truncated || !w.truncation.empty(), "cut short without saying where");
}

// read_wave's VCD reader on the same bytes, through a file in memory: it rejects only with a
// WaveError, one line naming the file; each signal it gives has increasing times, one value
// each, std_ulogic codes in range.
void check_wave_vcd(std::string_view input)
{
    const char *const c = "read_vcd";
    const MemoryFile file(c, input);
    const std::string &path = file.path;
    try {
        check_contents(c, simhost::read_vcd(path, std::nullopt));
    } catch (const simhost::WaveError &e) {
        check_wave_error(c, e, path);
    }
}

// A directory of this process's own, as $TMPDIR: read_wave's private directories go there.
const std::string &private_tmpdir()
{
    static const std::string dir = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-fst-XXXXXX";
        REQUIRE("fst", mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
        setenv("TMPDIR", pattern.c_str(), 1);
        return pattern;
    }();
    static const int removed_at_exit = std::atexit([] { rmdir(private_tmpdir().c_str()); });
    (void)removed_at_exit;
    return dir;
}

}  // namespace

void check_fst(std::string_view input)
{
    const char *const c = "fst";
    const std::string &tmpdir = private_tmpdir();
    const MemoryFile file(c, input);
    const std::string &path = file.path;
    for (const auto &select : {std::optional<std::vector<std::string>>(), std::optional<std::vector<std::string>>({"*"})}) {
        try {
            check_contents(c, simhost::read_wave(path, select));
        } catch (const simhost::WaveError &e) {
            check_wave_error(c, e, path);
        }
        // Nothing left of the reader's private directory.
        std::error_code ec;
        REQUIRE(c, std::filesystem::is_empty(tmpdir, ec) && !ec, "a temporary file left in " + tmpdir);
    }
}

void check_vcd(std::string_view input)
{
    const char *const c = "vcd";
    const MemoryFile file(c, input);
    const std::string &path = file.path;
    try {
        simhost::VcdStream reader(path);
        int64_t last = 0;
        for (simhost::VcdStream::Item item; (item = reader.next()) != simhost::VcdStream::Item::end;) {
            if (item == simhost::VcdStream::Item::time) {
                REQUIRE(c, reader.time_fs() >= last, "time went back");
                last = reader.time_fs();
            } else {
                for (const size_t var : *reader.change().vars)
                    REQUIRE(c, var < reader.vars().size(), "a change of no declared variable");
            }
        }
        REQUIRE(c, reader.truncation().empty() || starts_with(reader.truncation(), path + ":"), reader.truncation());
    } catch (const simhost::WaveError &e) {
        check_wave_error(c, e, path);
    }
    check_wave_vcd(input);
}

void check_stimulus(std::string_view input)
{
    const StimulusRun fs = read_stimulus(input, 1);
    const StimulusRun ps = read_stimulus(input, 1000);
    // A text read whole at 1 ps reads the same at 1 fs, each step 1000 times longer.
    if (ps.error.empty()) {
        REQUIRE("stimulus", fs.error.empty(), fs.error);
        REQUIRE("stimulus", fs.events.size() == ps.events.size(), "event counts differ");
        for (size_t i = 0; i < ps.events.size(); ++i) {
            const simhost::StimulusEvent &a = fs.events[i], &b = ps.events[i];
            REQUIRE("stimulus", a.step == b.step * 1000 && a.delta == b.delta && a.signal == b.signal &&
                                    a.value == b.value && a.line == b.line,
                    "1 fs and 1 ps readings differ");
        }
    }
}

void check_stimulus_binary(std::string_view input)
{
    namespace sb = simhost::stimulus_binary;
    const char *c = "stimulus_binary";
    if (input.size() < 2)
        return;
    static constexpr int64_t units[] = {1, 1000, 1000000, 7, 1500, int64_t{1} << 40};
    const int64_t unit = units[static_cast<unsigned char>(input[0]) % std::size(units)];
    const std::string_view records = input.substr(2);
    const uint64_t count = records.size() / sb::record_bytes + static_cast<unsigned char>(input[1]) % 3 - 1;
    std::vector<sb::NameEntry> table;
    for (const simhost::StimulusSignal &s : stimulus_signals())
        table.push_back({s.name, s.is_real});
    const std::string file = sb::header(unit, count, table) + std::string(records);
    const StimulusRun fs = read_stimulus(file, 1);
    read_stimulus(file, 1000);
    if (!fs.error.empty())
        return;
    REQUIRE(c, fs.events.size() == count && records.size() == count * sb::record_bytes, "a bad count read whole");
    for (size_t i = 0; i < fs.events.size(); ++i) {
        const char *r = records.data() + i * sb::record_bytes;
        int64_t step;
        uint32_t delta, index;
        uint64_t value;
        std::memcpy(&step, r, 8);
        std::memcpy(&delta, r + 8, 4);
        std::memcpy(&index, r + 12, 4);
        std::memcpy(&value, r + 16, 8);
        const simhost::StimulusEvent &e = fs.events[i];
        REQUIRE(c, index < table.size() && stimulus_signals()[index].is_input, "a record of no input read");
        REQUIRE(c, e.step == step * unit && e.delta == delta && e.signal == stimulus_signals()[index].number &&
                       e.value == value && e.line == i + 1,
                "an event is not its record");
    }
}

void check_simulation(std::string_view input)
{
    const char *c = "simulation";
    static const simhost::ModelLibrary lib(PIN_DELAY_LIBRARY);
    static std::FILE *const sink = std::fopen("/dev/null", "wb");
    const simhost::Manifest &m = lib.manifest();
    simhost::SimulationOptions options;
    options.stop_delta = 64;  // bounds the empty delta cycles a line can ask for
    const std::string name = "fuzz.stim";
    simhost::Simulation sim(lib, options);
    sim.set_stimulus_text(name, std::string(input));
    simhost::VcdWriter writer(sink, m.model, options.resolution_fs, simhost::wave_signals(m));
    sim.add_writer(writer);
    try {
        sim.run();
    } catch (const simhost::StimulusError &e) {
        REQUIRE(c, one_printable_line(e.what()), e.what());
        return;
    } catch (const simhost::ModelFault &e) {
        REQUIRE(c, one_printable_line(e.what()), e.what());
        return;
    }
    // The whole text was accepted: every input holds the value of its last event.
    std::map<int32_t, int32_t> last_code;
    simhost::StimulusReader reader(simhost::StimulusText{name, input}, simhost::stimulus_signals(m),
                                   options.resolution_fs);
    while (std::optional<simhost::StimulusEvent> ev = reader.next())
        last_code[ev->signal] = static_cast<int>(ev->value);
    for (size_t i = 0; i < m.signals.size(); ++i) {
        if (m.signals[i].mode != simhost::PortMode::in)
            continue;
        const auto it = last_code.find(static_cast<int32_t>(i));
        const int32_t expected = it == last_code.end() ? static_cast<int32_t>(m.signals[i].initial) : it->second;
        REQUIRE(c, sim.code(static_cast<int32_t>(i)) == expected, m.signals[i].name);
    }
}

void check_elaboration(std::string_view input)
{
    const char *c = "elaboration";
    static const simhost::ModelLibrary lib(PIN_DELAY_LIBRARY);
    simhost::Manifest m;
    try {
        m = simhost::parse_manifest(input, manifest_source);
    } catch (const simhost::ManifestError &) {
        return;  // check_manifest's concern
    }
    simhost::KernelOptions options;
    options.stop_delta = 64;
    simhost::Kernel k(lib.descriptor(), m, options);
    try {
        k.elaborate();
    } catch (const simhost::ManifestError &e) {
        const std::string what = e.what();
        REQUIRE(c, one_printable_line(what), what);
        REQUIRE(c, starts_with(what, std::string(manifest_source) + ": processes[") ||
                       starts_with(what, std::string(manifest_source) + ": instance_phase: "),
                what);
        return;
    } catch (const simhost::ModelFault &e) {
        REQUIRE(c, one_printable_line(e.what()), e.what());
        REQUIRE(c, starts_with(e.what(), "model fault "), e.what());
        return;
    }
    // The elaboration matched what the manifest states. A body reads signals and variable
    // blocks by number, which no elaboration call declares: the host can hold the signals
    // against the elaboration only when every process of the model is elaborated (then a
    // signal table too short fails there), and cannot see the blocks at all. So the bodies
    // run only when the manifest lists both processes of the pin-delay model (phases 1 and
    // 2) and gives output_delay (phase 2) its 20-byte block.
    bool phase_1 = false, phase_2 = false;
    for (const simhost::ManifestProcess &p : m.processes) {
        phase_1 = phase_1 || p.phase == 1;
        phase_2 = phase_2 || (p.phase == 2 && !p.variable_blocks.empty() && p.variable_blocks[0] >= 20);
    }
    if (!phase_1 || !phase_2)
        return;
    // Events on the signals that are std_ulogic input ports, among the first three.
    std::vector<simhost::StimulusEvent> events;
    uint64_t line = 0;
    for (int64_t step : {10, 20, 30})
        for (int32_t sig = 0; sig < 3 && sig < static_cast<int32_t>(m.signals.size()); ++sig)
            if (m.signals[sig].mode == simhost::PortMode::in && m.signals[sig].type == simhost::SignalType::std_ulogic)
                events.push_back({step * 1000000, 0, sig, step == 20 ? 2u : 3u, ++line});
    size_t next = 0;
    simhost::set_stimulus_source(k, [&]() -> std::optional<simhost::StimulusEvent> {
        return next < events.size() ? std::optional(events[next++]) : std::nullopt;
    }, "fuzz.stim");
    try {
        simhost::run_to_end(k);
    } catch (const simhost::ModelFault &e) {
        REQUIRE(c, one_printable_line(e.what()), e.what());
    } catch (const simhost::StimulusError &e) {
        REQUIRE(c, one_printable_line(e.what()), e.what());
    }
}

void check_eval_operands(std::string_view input)
{
    const char *c = "eval operands";
    if (input.empty())
        return;
    const unsigned choice = static_cast<unsigned char>(input[0]) % 10;
    const bool ac = choice >= 5;
    simhost::ManifestSubprogram sub;
    sub.name = "f";
    sub.parameters.assign(choice % 5, simhost::ValueKind::real);
    const std::string_view buffer = input.substr(1);

    simhost::EvalOperands ops;
    try {
        ops = simhost::parse_eval_buffer(buffer, sub, ac);
    } catch (const simhost::EvalError &e) {
        REQUIRE(c, one_printable_line(e.what()), e.what());
        return;
    }
    std::vector<std::string_view> tokens;
    for (size_t i = 0; i < buffer.size();) {
        auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
        while (i < buffer.size() && space(buffer[i]))
            ++i;
        const size_t start = i;
        while (i < buffer.size() && !space(buffer[i]))
            ++i;
        if (i > start)
            tokens.push_back(buffer.substr(start, i - start));
    }
    REQUIRE(c, tokens.size() == sub.parameters.size(), buffer);
    REQUIRE(c, (ac ? ops.complex.size() : ops.real.size()) == tokens.size(), buffer);
    REQUIRE(c, (ac ? ops.real.size() : ops.complex.size()) == 0, buffer);
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!ac) {
            check_real_operand(tokens[i], ops.real[i]);
            continue;
        }
        const size_t comma = tokens[i].find(',');
        if (comma == std::string_view::npos) {
            check_real_operand(tokens[i], ops.complex[i].re);
            REQUIRE(c, same_real(ops.complex[i].im, 0.0), tokens[i]);
        } else {
            check_real_operand(tokens[i].substr(0, comma), ops.complex[i].re);
            check_real_operand(tokens[i].substr(comma + 1), ops.complex[i].im);
        }
    }
}

}  // namespace fuzzcheck
