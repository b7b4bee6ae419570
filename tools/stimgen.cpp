// stimgen: a seeded random stimulus for the pin-delay model.
//
//   stimgen --events N --seed S [--binary] [--out FILE]
//
// --binary writes the same events in the binary stimulus form (common/stimulus_binary_format.h),
// times in femtoseconds.
//
// The same seed gives the same file on every platform (own generator, no <random>
// distributions). The stimulus exercises what the model distinguishes: events on every input
// with all nine values, several delta cycles at one time, input_1 falling or input_2 rising
// some delta cycles before input_0 moves (and in the same delta cycle, where the change test
// cannot see it yet), and input_0 pulses shorter than the 23 and 25 ns delays.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <optional>
#include <vector>

#include "common/stimulus_binary_format.h"
#include "common/tables.h"
#include "tools/tool_cli.h"

namespace {

constexpr int inputs = 14;
enum { U, X, L0, H1, Z, W, L, H, DC };

// splitmix64: small, fast, and fully defined by its seed.
struct Random {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), n small: the bias of the modulo is below 2^-50.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    int64_t between(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(next() % uint64_t(hi - lo + 1)); }
};

struct Event {
    uint32_t delta;
    int input;
    int code;
};

// The X01 view of a code, as rising_edge and falling_edge see it.
int x01(int code)
{
    return code == L0 || code == L ? L0 : code == H1 || code == H ? H1 : X;
}

class Generator {
public:
    Generator(uint64_t seed, std::FILE *out, bool binary) : seed_(seed), rng_{seed}, out_(out), binary_(binary)
    {
        value_.fill(U);
    }

    void run(uint64_t events)
    {
        limit_ = events;
        if (binary_) {
            std::vector<std::string> names;
            for (int k = 0; k < inputs; k++)
                names.push_back("input_" + std::to_string(k));
            std::vector<simhost::stimulus_binary::NameEntry> table;
            for (const std::string &n : names)
                table.push_back({n, false});
            records_ = simhost::stimulus_binary::header(1, events, table);
        } else {
            std::fprintf(out_, "# stimgen --events %llu --seed %llu\n", static_cast<unsigned long long>(events),
                         static_cast<unsigned long long>(seed_));
        }
        while (written_ < limit_) {
            step();
            time_fs_ += gap_fs();
        }
        flush_records(0);
    }

private:
    uint64_t seed_;
    Random rng_;
    std::FILE *out_;
    bool binary_;
    std::string records_;  // binary records not yet written
    std::array<int, inputs> value_;
    std::vector<Event> step_;
    int64_t time_fs_ = 0;
    uint64_t written_ = 0;
    uint64_t limit_ = 0;

    // Time to the next step: mostly a few ns to tens of ns around the 23/25 ns delays, so
    // pulses both shorter and longer than them come up; sometimes sub-ns.
    int64_t gap_fs()
    {
        uint32_t r = rng_.below(100);
        if (r < 35)
            return rng_.between(1, 8) * 1000000;  // 1..8 ns: pulses far below the delays
        if (r < 70)
            return rng_.between(9, 30) * 1000000;  // around 23 and 25 ns
        if (r < 85)
            return rng_.between(31, 120) * 1000000;
        if (r < 95)
            return rng_.between(1, 999) * 1000;  // ps
        return rng_.between(1, 999);             // fs
    }

    bool taken(uint32_t delta, int input) const
    {
        for (const Event &e : step_)
            if (e.delta == delta && e.input == input)
                return true;
        return false;
    }

    void add(uint32_t delta, int input, int code)
    {
        if (!taken(delta, input))
            step_.push_back({delta, input, code});
    }

    int any_value() { return static_cast<int>(rng_.below(9)); }
    int high() { return rng_.chance(70) ? H1 : H; }
    int low() { return rng_.chance(70) ? L0 : L; }

    // The value input k has after this step's events so far.
    int value_now(int k) const
    {
        int v = value_[k];
        uint32_t latest = 0;
        bool any = false;
        for (const Event &e : step_)
            if (e.input == k && (!any || e.delta >= latest)) {
                v = e.code;
                latest = e.delta;
                any = true;
            }
        return v;
    }

    // input_0 moves at `delta`: mostly an edge (so the falling-edge test and the output have
    // something to do), sometimes any value.
    void move_input_0(uint32_t delta)
    {
        int now = x01(value_now(0));
        int code = rng_.chance(20) ? any_value() : now == H1 ? low() : high();
        add(delta, 0, code);
    }

    // An edge of input k at delta d: if it cannot have that edge now, its opposite first.
    uint32_t edge(int k, bool rising, uint32_t d)
    {
        int want = rising ? H1 : L0;
        if (x01(value_now(k)) == want || x01(value_now(k)) == X) {
            add(d, k, rising ? low() : high());
            d++;
        }
        add(d, k, rising ? high() : low());
        return d;
    }

    void step()
    {
        step_.clear();
        uint32_t base = rng_.chance(80) ? 0 : rng_.below(3);
        uint32_t r = rng_.below(100);
        if (r < 25) {
            // input_1 falls, input_0 follows: a later delta (23 ns branch if input_0 falls),
            // or the same delta (the change test misses the fall).
            uint32_t d = edge(1, false, base);
            move_input_0(rng_.chance(20) ? d : d + 1 + rng_.below(3));
        } else if (r < 50) {
            // input_2 rises, input_0 follows (25 ns branch), or in the same delta.
            uint32_t d = edge(2, true, base);
            move_input_0(rng_.chance(20) ? d : d + 1 + rng_.below(3));
        } else if (r < 60) {
            // Both: 23 ns wins when input_0 falls.
            uint32_t d1 = edge(1, false, base);
            uint32_t d2 = edge(2, true, base + rng_.below(2));
            move_input_0(std::max(d1, d2) + 1);
        } else if (r < 65) {
            // A far delta cycle: empty cycles run to reach it.
            add(base + rng_.between(5, 40), static_cast<int>(rng_.below(inputs)), any_value());
        }
        // Events on the other inputs (and sometimes on 0, 1, 2 as well), any value.
        uint32_t extra = rng_.below(4);
        for (uint32_t i = 0; i < extra; i++)
            add(base + (rng_.chance(75) ? 0 : rng_.below(4)), static_cast<int>(rng_.below(inputs)), any_value());

        std::stable_sort(step_.begin(), step_.end(), [](const Event &a, const Event &b) { return a.delta < b.delta; });
        for (const Event &e : step_) {
            if (written_ == limit_)
                return;  // exactly the count asked for
            write(e);
            value_[e.input] = e.code;
        }
    }

    // Writes the binary records held once they take `above` bytes.
    void flush_records(size_t above)
    {
        if (records_.size() > above) {
            std::fwrite(records_.data(), 1, records_.size(), out_);
            records_.clear();
        }
    }

    void write(const Event &e)
    {
        // The time in a unit that states it exactly, chosen at random among those.
        const auto &units = simhost::time_units;  // fs to us
        int fits = 1;
        while (fits < 4 && time_fs_ % units[fits].fs == 0)
            fits++;
        int u = static_cast<int>(rng_.below(static_cast<uint32_t>(fits)));
        if (rng_.chance(60))
            u = fits - 1;
        char delta[16] = "";
        if (e.delta != 0 || rng_.chance(5))
            std::snprintf(delta, sizeof delta, " +%u", e.delta);
        written_++;
        if (binary_) {
            // The same draws as the text's: both forms of a seed hold the same events.
            simhost::stimulus_binary::append_record(records_, time_fs_, e.delta, static_cast<uint32_t>(e.input),
                                                    static_cast<uint64_t>(e.code));
            flush_records(1 << 16);
            return;
        }
        std::fprintf(out_, "%lld %.*s%s input_%d %c\n", static_cast<long long>(time_fs_ / units[u].fs),
                     static_cast<int>(units[u].name.size()), units[u].name.data(), delta, e.input,
                     simhost::std_ulogic_chars[e.code]);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Seeded random stimulus for the pin-delay model"};
    uint64_t events = 20000;
    uint64_t seed = 1;
    std::string out_path;
    // Numbers as written: CLI11 alone would read "-1" as 2^64 - 1 and saturate beyond 64 bits.
    const CLI::Validator uint64_text(
        [](std::string &t) -> std::string {
            uint64_t v = 0;
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            if (ec == std::errc::result_out_of_range)
                return t + " is out of range 0..18446744073709551615";
            if (t.empty() || ec != std::errc() || end != t.data() + t.size())
                return "\"" + t + "\" is not a non-negative integer";
            return "";
        },
        "UINT64");
    app.add_option("--events,-n", events, "number of events")->capture_default_str()->check(uint64_text);
    app.add_option("--seed,-s", seed, "seed; the same seed gives the same file")->capture_default_str()->check(uint64_text);
    app.add_option("--out,-o", out_path, "output file (default: standard output)");
    bool binary = false;
    app.add_flag("--binary", binary, "write the binary stimulus form (the same events)");
    if (const std::optional<int> status = tools::parse_arguments(app, argc, argv, "stimgen"))
        return *status;

    std::FILE *out = stdout;
    const char *const name = out_path.empty() ? "standard output" : out_path.c_str();
    if (!out_path.empty() && (out = std::fopen(out_path.c_str(), binary ? "wb" : "w")) == nullptr) {
        std::fprintf(stderr, "stimgen: error: %s: %s\n", name, std::strerror(errno));
        return 2;
    }
    Generator(seed, out, binary).run(events);
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out) || (out != stdout && std::fclose(out) != 0)) {
        std::fprintf(stderr, "stimgen: error: %s: write error%s%s\n", name, errno != 0 ? ": " : "",
                     errno != 0 ? std::strerror(errno) : "");
        return 1;
    }
    return 0;
}
