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

#include "common/manifest.h"
#include "common/tables.h"
#include "tools/tool_cli.h"

namespace {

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
            return "'" + simhost::excerpt(text) + "'";
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", real);
        return buf;
    }
};

struct Change {
    size_t var;
    Value value;
};

// What one file may hold, whatever its size: a token (a value, an identifier, a keyword), the
// words of one header section ($var ... $end), the variables, and the value changes of one
// time step. A simulator's VCD stays far inside each; a file that is no VCD (/dev/zero, a
// binary, one endless word) is refused at the first bound it passes instead of filling memory.
constexpr size_t max_token_bytes = size_t{1} << 20;
constexpr size_t max_section_words = 1024;
constexpr size_t max_variables = size_t{1} << 24;
constexpr size_t max_step_changes = size_t{1} << 24;

using simhost::excerpt;

class VcdReader {
public:
    struct Var {
        std::string scope;  // dotted path of enclosing scopes
        std::string name;
        bool is_real;
    };

    explicit VcdReader(const std::string &path) : path_(path), buf_(1 << 20)
    {
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr)
            throw BadFile(path + ": cannot open: " + std::strerror(errno));
        read_header();
    }
    ~VcdReader() { std::fclose(file_); }
    VcdReader(const VcdReader &) = delete;
    VcdReader &operator=(const VcdReader &) = delete;

    const std::vector<Var> &vars() const { return vars_; }
    const std::string &path() const { return path_; }

    // The changes of the next time step and its time in fs; false after the last.
    bool next_step(int64_t *time_fs, std::vector<Change> *changes)
    {
        changes->clear();
        if (done_)
            return false;
        *time_fs = time_fs_;
        std::string_view tok;
        while (token(&tok)) {
            if (tok[0] == '#') {
                int64_t t = number(tok.substr(1), "time");
                if (__builtin_mul_overflow(t, timescale_fs_, &t))
                    fail("time " + excerpt(tok) + " is beyond 64 bits of fs");
                if (t < time_fs_)
                    fail("time goes backwards at " + excerpt(tok));
                if (t == time_fs_)
                    continue;
                time_fs_ = t;
                return true;
            }
            if (tok[0] == '$') {
                if (tok == "$comment")
                    skip_to_end();
                continue;  // $dumpvars, $dumpall, $dumpon, $dumpoff, $end: values follow as usual
            }
            Value v;
            v.set = true;
            std::string_view id;
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(tok[0])));
            if (c == 'b') {
                v.text = lower(tok.substr(1));
                id = expect_id();
            } else if (c == 'r') {
                v.is_real = true;
                std::string digits(tok.substr(1));
                char *end;
                v.real = std::strtod(digits.c_str(), &end);
                if (digits.empty() || *end != '\0')
                    fail("bad real value '" + excerpt(tok) + "'");
                id = expect_id();
            } else {
                if (tok.size() < 2)
                    fail("value without identifier: '" + excerpt(tok) + "'");
                v.text = lower(tok.substr(0, 1));
                id = tok.substr(1);
            }
            auto it = ids_.find(std::string(id));
            if (it == ids_.end())
                fail("value for undeclared identifier '" + excerpt(id) + "'");
            if (changes->size() + it->second.size() > max_step_changes)
                fail("more than " + std::to_string(max_step_changes) + " value changes in one time step");
            for (size_t var : it->second)
                changes->push_back({var, v});
        }
        done_ = true;
        return true;
    }

private:
    std::string path_;
    std::FILE *file_;
    std::vector<char> buf_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    uint64_t line_ = 1;
    std::string carry_;

    std::vector<Var> vars_;
    std::unordered_map<std::string, std::vector<size_t>> ids_;
    int64_t timescale_fs_ = 1;
    int64_t time_fs_ = 0;
    bool done_ = false;

    [[noreturn]] void fail(const std::string &what) const
    {
        throw BadFile(path_ + ":" + std::to_string(line_) + ": " + what);
    }

    static std::string lower(std::string_view s)
    {
        std::string r(s);
        for (char &c : r)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return r;
    }

    bool fill()
    {
        if (eof_)
            return false;
        end_ = std::fread(buf_.data(), 1, buf_.size(), file_);
        pos_ = 0;
        if (end_ == 0) {
            if (std::ferror(file_))
                throw BadFile(path_ + ": cannot read: " + std::strerror(errno));
            eof_ = true;
            return false;
        }
        return true;
    }

    // The next whitespace-separated token; valid until the next call.
    bool token(std::string_view *out)
    {
        for (;;) {
            while (pos_ < end_ && std::isspace(static_cast<unsigned char>(buf_[pos_]))) {
                if (buf_[pos_] == '\n')
                    line_++;
                pos_++;
            }
            if (pos_ < end_)
                break;
            if (!fill())
                return false;
        }
        size_t b = pos_;
        while (pos_ < end_ && !std::isspace(static_cast<unsigned char>(buf_[pos_])))
            pos_++;
        if (pos_ < end_) {
            *out = std::string_view(buf_.data() + b, pos_ - b);
            return true;
        }
        // The token runs into the next block.
        carry_.assign(buf_.data() + b, pos_ - b);
        while (fill()) {
            size_t e = 0;
            while (e < end_ && !std::isspace(static_cast<unsigned char>(buf_[e])))
                e++;
            if (carry_.size() + e > max_token_bytes)
                fail("a word of more than " + std::to_string(max_token_bytes) +
                     " bytes without a space or line end (not a VCD?)");
            carry_.append(buf_.data(), e);
            pos_ = e;
            if (e < end_)
                break;
        }
        *out = carry_;
        return true;
    }

    std::string_view expect_id()
    {
        std::string_view id;
        if (!token(&id))
            fail("missing identifier at the end of the file");
        return id;
    }

    int64_t number(std::string_view s, const char *what)
    {
        int64_t n = 0;
        if (s.empty())
            fail(std::string("bad ") + what);
        for (char c : s) {
            if (c < '0' || c > '9' || __builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - '0', &n))
                fail(std::string("bad ") + what + " '" + excerpt(s) + "'");
        }
        return n;
    }

    // The words of a section up to its $end; `keyword` names it in messages.
    std::vector<std::string> until_end(std::string_view keyword)
    {
        std::vector<std::string> words;
        std::string_view tok;
        while (token(&tok)) {
            if (tok == "$end")
                return words;
            if (words.size() == max_section_words)
                fail(excerpt(keyword) + " without $end within " + std::to_string(max_section_words) + " words");
            words.emplace_back(tok);
        }
        fail("missing $end");
    }

    // A section whose words are not kept ($comment, $date, $version): any length.
    void skip_to_end()
    {
        std::string_view tok;
        while (token(&tok))
            if (tok == "$end")
                return;
        fail("missing $end");
    }

    void read_header()
    {
        std::vector<std::string> scopes;
        std::string_view tok;
        while (token(&tok)) {
            std::string kw(tok);
            if (kw == "$enddefinitions") {
                skip_to_end();
                return;
            }
            if (kw == "$scope") {
                auto w = until_end(kw);
                if (w.size() != 2)
                    fail("bad $scope");
                scopes.push_back(w[1]);
            } else if (kw == "$upscope") {
                skip_to_end();
                if (scopes.empty())
                    fail("$upscope without $scope");
                scopes.pop_back();
            } else if (kw == "$var") {
                auto w = until_end(kw);
                if (w.size() < 4)
                    fail("bad $var");
                if (vars_.size() == max_variables)
                    fail("more than " + std::to_string(max_variables) + " variables");
                std::string scope;
                for (const std::string &s : scopes)
                    scope += (scope.empty() ? "" : ".") + s;
                ids_[w[2]].push_back(vars_.size());
                vars_.push_back({scope, w[3], w[0] == "real"});
            } else if (kw == "$timescale") {
                auto w = until_end(kw);
                std::string text;
                for (const std::string &s : w)
                    text += s;
                size_t digits = 0;
                while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
                    digits++;
                int64_t n = number(text.substr(0, digits), "timescale");
                const simhost::TimeUnit *u = simhost::find_vcd_time_unit(text.substr(digits));
                if (u == nullptr)
                    fail("bad $timescale '" + excerpt(text) + "'");
                timescale_fs_ = n * u->fs;
            } else if (kw[0] == '$') {
                skip_to_end();  // $date, $version, $comment
            } else {
                fail("unexpected '" + excerpt(kw) + "' in the header");
            }
        }
        fail("no $enddefinitions");
    }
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
            if (a.vars()[va].is_real != b->vars()[vb->second].is_real)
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
        std::fprintf(stderr, "vcdcmp: a second VCD or --expect-from is needed\n");
        return 2;
    }
    try {
        return tools::checked_stdout(compare(o), "vcdcmp");
    } catch (const BadFile &e) {
        std::fprintf(stderr, "vcdcmp: %s\n", e.what());
        return 2;
    }
}
