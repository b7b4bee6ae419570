// vcdcmp: do two VCD files show the same waveforms?
//
//   vcdcmp A.vcd [B.vcd] [--scope-a PATH] [--scope-b PATH] [--rel-tol 1e-12] [--min-changes N]
//          [--subset] [--prefix] [--expect-from STIMULUS]
//
// Compares the variables of one scope of each file, matched by name (each side must have
// exactly the same names, unless --subset lets A hold fewer), by the value each holds at the
// end of every time step: what a simulator shows after a step's delta cycles. Several values
// of one variable within one step (GHDL writes delta-cycle values; simhost writes one per
// step) count as the last of them. Reals agree when equal or within a relative tolerance;
// std_ulogic and vector values must be the same text. Times are compared in femtoseconds,
// whatever each file's $timescale. --prefix: A is a partial file, compared up to its last
// step. --expect-from: the "# expect <time> <unit> <signal> <value>" comments of a stimulus
// are checked against A (B may then be left out).
// Exit 0 if they agree, 1 if they differ, 2 on a bad file or usage.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/quoting.h"
#include "common/tables.h"
#include "tools/tool_cli.h"

#include "wave/vcd_reader.h"
#include "wave/wave_writer.h"

namespace {

using simhost::excerpt;

// vcdcmp's own errors (a scope not found, files that do not match); the reader's are WaveErrors.
struct BadFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Value {
    bool set = false;
    bool is_real = false;
    double real = 0;
    std::string text;  // scalar or vector value, lowercase for x and z

    bool operator==(const Value &o) const
    {
        if (set != o.set || is_real != o.is_real)
            return false;
        if (is_real)
            return std::memcmp(&real, &o.real, sizeof real) == 0;
        return text == o.text;
    }
    std::string show() const
    {
        if (!set)
            return "(no value)";
        if (!is_real)
            return "'" + excerpt(text) + "'";
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", real);
        return buf;
    }
};

struct Change {
    size_t var;
    Value value;
};

// A VCD's changes gathered by time step.
class VcdReader {
public:
    explicit VcdReader(const std::string &path) : stream_(path) {}
    const std::vector<simhost::VcdStream::Var> &vars() const { return stream_.vars(); }
    const std::string &path() const { return stream_.path(); }

    // The changes of the next time step and its time in fs; false after the last.
    bool next_step(int64_t *time_fs, std::vector<Change> *changes)
    {
        changes->clear();
        if (done_)
            return false;
        *time_fs = time_fs_;
        for (;;) {
            switch (stream_.next()) {
            case simhost::VcdStream::Item::time:
                if (stream_.time_fs() == time_fs_)
                    continue;
                time_fs_ = stream_.time_fs();
                return true;
            case simhost::VcdStream::Item::change: {
                const simhost::VcdStream::Change &c = stream_.change();
                Value v;
                v.set = true;
                v.is_real = c.kind == 'r';
                if (v.is_real)
                    v.real = c.real;
                else
                    for (const char ch : c.text)
                        v.text += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (changes->size() + c.vars->size() > simhost::vcd_max_step_changes)
                    throw BadFile(path() + ": more than " + std::to_string(simhost::vcd_max_step_changes) +
                                  " value changes in one time step");
                for (const size_t var : *c.vars)
                    changes->push_back({var, v});
                break;
            }
            case simhost::VcdStream::Item::end:
                done_ = true;
                return true;
            }
        }
    }

private:
    simhost::VcdStream stream_;
    int64_t time_fs_ = 0;
    bool done_ = false;
};

// The variables of the scope `want` (a dotted path or its last components; "" = the only
// scope that has variables), by name.
std::map<std::string, size_t> pick_scope(const VcdReader &r, const std::string &want)
{
    std::map<std::string, std::vector<size_t>> by_scope;
    for (size_t i = 0; i < r.vars().size(); i++)
        by_scope[r.vars()[i].scope].push_back(i);
    std::vector<std::string> matches;
    for (const auto &[scope, vars] : by_scope)
        if (want.empty() || scope == want ||
            (scope.size() > want.size() && scope.compare(scope.size() - want.size(), want.size(), want) == 0 &&
             scope[scope.size() - want.size() - 1] == '.'))
            matches.push_back(scope);
    if (matches.size() != 1) {
        std::string list;
        for (const auto &[scope, vars] : by_scope)
            list += " " + scope;
        throw BadFile(r.path() + ": " + (matches.empty() ? "no" : "more than one") + " scope" +
                      (want.empty() ? " with variables" : " matching '" + excerpt(want) + "'") +
                      " (scopes with variables:" + list + "); choose one with --scope-a/--scope-b");
    }
    std::map<std::string, size_t> names;
    for (size_t i : by_scope[matches[0]])
        if (!names.emplace(r.vars()[i].name, i).second)
            throw BadFile(r.path() + ": two variables named " + r.vars()[i].name + " in " + matches[0]);
    return names;
}

bool agree(const Value &a, const Value &b, double rel)
{
    if (a == b)
        return true;
    if (!a.set || !b.set || !a.is_real || !b.is_real)
        return false;
    if (std::isnan(a.real) || std::isnan(b.real))
        return std::isnan(a.real) && std::isnan(b.real);
    return std::fabs(a.real - b.real) <= rel * std::max(std::fabs(a.real), std::fabs(b.real));
}

std::string format_fs(int64_t fs)
{
    const simhost::TimeUnit &u = simhost::exact_time_unit(fs);
    return std::to_string(fs / u.fs) + " " + std::string(u.name);
}

// "# expect <time> <unit> <signal> <value>" lines of a stimulus: at the end of that time
// step, the signal holds the value (a std_ulogic character or a real).
struct Expectation {
    int64_t time_fs;
    std::string signal;
    Value value;
    std::string where;  // FILE:LINE
};

std::vector<Expectation> read_expectations(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        throw BadFile(path + ": cannot open: " + std::strerror(errno));
    std::vector<Expectation> list;
    char line[4096];
    for (int n = 1; std::fgets(line, sizeof line, f) != nullptr; n++) {
        if (!std::strchr(line, '\n') && !std::feof(f)) {
            std::fclose(f);
            throw BadFile(path + ":" + std::to_string(n) + ": line longer than " + std::to_string(sizeof line - 2) +
                          " bytes");
        }
        char number[32], unit[8], signal[128], value[64];
        if (std::sscanf(line, " # expect %31s %7s %127s %63s", number, unit, signal, value) != 4)
            continue;
        Expectation e;
        e.where = path + ":" + std::to_string(n);
        const simhost::TimeUnit *u = simhost::find_time_unit(unit);
        char *end;
        long long count = std::strtoll(number, &end, 10);
        if (u == nullptr || *end != '\0' || count < 0)
            throw BadFile(e.where + ": bad time in expectation");
        e.time_fs = count * u->fs;
        e.signal = signal;
        e.value.set = true;
        if (std::strlen(value) == 1 && simhost::std_ulogic_code(value[0]) >= 0) {
            e.value.text = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(value[0]))));
        } else {
            e.value.is_real = true;
            e.value.real = std::strtod(value, &end);
            if (*end != '\0')
                throw BadFile(e.where + ": bad value in expectation");
        }
        list.push_back(std::move(e));
    }
    std::fclose(f);
    std::stable_sort(list.begin(), list.end(),
                     [](const Expectation &x, const Expectation &y) { return x.time_fs < y.time_fs; });
    return list;
}

struct Options {
    std::string a, b, scope_a, scope_b, expect_from;
    double rel = 1e-12;
    uint64_t min_changes = 0;
    bool prefix = false;
    bool subset = false;
};

int compare(const Options &o)
{
    VcdReader a(o.a);
    std::unique_ptr<VcdReader> b;
    if (!o.b.empty())
        b = std::make_unique<VcdReader>(o.b);
    auto names_a = pick_scope(a, o.scope_a);
    std::map<std::string, size_t> names_b;
    if (b)
        names_b = pick_scope(*b, o.scope_b);

    // Compared signal k is variable var_a[k] of A and var_b[k] of B.
    std::vector<std::string> names;
    std::map<std::string, size_t> signal_index;
    std::vector<ptrdiff_t> index_a(a.vars().size(), -1), index_b(b ? b->vars().size() : 0, -1);
    for (const auto &[name, va] : names_a) {
        if (b) {
            auto vb = names_b.find(name);
            if (vb == names_b.end())
                throw BadFile(name + " is in " + o.a + " but not in " + o.b);
            if (a.vars()[va].real != b->vars()[vb->second].real)
                throw BadFile(name + " is real in one file and not in the other");
            index_b[vb->second] = static_cast<ptrdiff_t>(names.size());
        }
        index_a[va] = static_cast<ptrdiff_t>(names.size());
        signal_index[name] = names.size();
        names.push_back(name);
    }
    if (!o.subset)
        for (const auto &[name, vb] : names_b)
            if (!names_a.count(name))
                throw BadFile(name + " is in " + o.b + " but not in " + o.a);

    std::vector<Expectation> expectations;
    if (!o.expect_from.empty())
        expectations = read_expectations(o.expect_from);
    for (const Expectation &e : expectations)
        if (!signal_index.count(e.signal))
            throw BadFile(e.where + ": no signal " + e.signal + " in " + o.a);

    const size_t n = names.size();
    std::vector<Value> state_a(n), state_b(n);
    std::vector<Value> before_a(n), before_b(n);  // at the end of the previous step
    std::vector<uint64_t> changes_a(n);
    std::vector<char> touched(n);
    std::vector<size_t> touched_list;
    std::vector<Change> ca, cb;
    int64_t ta = 0, tb = 0;
    bool have_a = a.next_step(&ta, &ca), have_b = b && b->next_step(&tb, &cb);
    uint64_t steps = 0, mismatches = 0, failed_expectations = 0;
    size_t next_expectation = 0;

    // A step's changes of one file: its state, and which signals to compare.
    auto apply = [&](const std::vector<Change> &cs, const std::vector<ptrdiff_t> &index, std::vector<Value> &state) {
        for (const Change &c : cs) {
            ptrdiff_t k = index[c.var];
            if (k < 0)
                continue;
            if (!touched[k]) {
                touched[k] = 1;
                touched_list.push_back(static_cast<size_t>(k));
            }
            state[k] = c.value;
        }
    };
    // Expectations on the state of A at the end of every step before `t`.
    auto check_expectations = [&](int64_t t) {
        for (; next_expectation < expectations.size() && expectations[next_expectation].time_fs < t;
             next_expectation++) {
            const Expectation &e = expectations[next_expectation];
            const Value &v = state_a[signal_index[e.signal]];
            if (!agree(v, e.value, o.rel)) {
                std::printf("vcdcmp: %s: at %s %s is %s in %s, expected %s\n", e.where.c_str(),
                            format_fs(e.time_fs).c_str(), e.signal.c_str(), v.show().c_str(), o.a.c_str(),
                            e.value.show().c_str());
                failed_expectations++;
            }
        }
    };

    int64_t last_a = 0;
    while (have_a || (have_b && !(o.prefix && !have_a))) {
        int64_t t = !have_b || (have_a && ta <= tb) ? ta : tb;
        check_expectations(t);
        touched_list.clear();
        if (have_a && ta == t) {
            apply(ca, index_a, state_a);
            last_a = ta;
            have_a = a.next_step(&ta, &ca);
        }
        if (have_b && tb == t) {
            apply(cb, index_b, state_b);
            have_b = b->next_step(&tb, &cb);
        }
        if (touched_list.empty())
            continue;
        steps++;
        for (size_t k : touched_list) {
            touched[k] = 0;
            if (!(state_a[k] == before_a[k]))
                changes_a[k]++;
            before_a[k] = state_a[k];
            if (b && !agree(state_a[k], state_b[k], o.rel)) {
                if (mismatches < 20)
                    std::printf("vcdcmp: at %s: %s is %s in %s but %s in %s\n", format_fs(t).c_str(),
                                names[k].c_str(), state_a[k].show().c_str(), o.a.c_str(), state_b[k].show().c_str(),
                                o.b.c_str());
                mismatches++;
            }
        }
    }
    check_expectations(INT64_MAX);
    if (mismatches > 0)
        std::printf("vcdcmp: %llu differences in %zu signals over %llu time steps\n",
                    static_cast<unsigned long long>(mismatches), n, static_cast<unsigned long long>(steps));
    if (failed_expectations > 0)
        std::printf("vcdcmp: %llu of %zu expectations failed\n", static_cast<unsigned long long>(failed_expectations),
                    expectations.size());
    if (mismatches > 0 || failed_expectations > 0)
        return 1;

    uint64_t total = 0;
    bool too_few = false;
    for (size_t k = 0; k < n; k++) {
        total += changes_a[k];
        if (changes_a[k] < o.min_changes) {
            std::printf("vcdcmp: %s changes only %llu times (at least %llu wanted): the stimulus does not "
                        "exercise it\n",
                        names[k].c_str(), static_cast<unsigned long long>(changes_a[k]),
                        static_cast<unsigned long long>(o.min_changes));
            too_few = true;
        }
    }
    if (too_few)
        return 1;
    std::printf("vcdcmp: %zu signals %s over %llu time steps%s (%llu changes), %zu expectations met\n", n,
                b ? "agree" : "read", static_cast<unsigned long long>(steps),
                o.prefix ? (" up to " + format_fs(last_a)).c_str() : "", static_cast<unsigned long long>(total),
                expectations.size());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Compare the waveforms of two VCD files, step by step"};
    Options o;
    app.add_option("a", o.a, "VCD to check")->required();
    app.add_option("b", o.b, "reference VCD (optional with --expect-from)");
    app.add_option("--scope-a", o.scope_a, "scope of A to compare (dotted path or its end; default: the only one)");
    app.add_option("--scope-b", o.scope_b, "scope of B to compare");
    app.add_option("--rel-tol", o.rel, "relative tolerance for reals")->capture_default_str();
    app.add_option("--min-changes", o.min_changes, "fail unless every signal of A changes at least this often");
    app.add_option("--expect-from", o.expect_from,
                   "check the '# expect <time> <unit> <signal> <value>' lines of this stimulus against A");
    app.add_flag("--subset", o.subset, "A may hold fewer signals than B (a --signals selection)");
    app.add_flag("--prefix", o.prefix, "A may end early (a partial VCD): compare up to its last time step");
    if (const std::optional<int> status = tools::parse_arguments(app, argc, argv, "vcdcmp"))
        return *status;
    if (o.b.empty() && o.expect_from.empty()) {
        std::fprintf(stderr, "vcdcmp: error: a second VCD or --expect-from is needed (see vcdcmp --help)\n");
        return 2;
    }
    try {
        return tools::checked_stdout(compare(o), "vcdcmp");
    } catch (const BadFile &e) {
        std::fprintf(stderr, "vcdcmp: error: %s\n", e.what());
        return 2;
    } catch (const simhost::WaveError &e) {
        std::fprintf(stderr, "vcdcmp: error: %s\n", e.what());
        return 2;
    }
}
