#include "kernel/sim_time.h"

#include <charconv>
#include <iterator>
#include <limits>

namespace simhost {

namespace {

struct Unit {
    std::string_view name;
    int64_t fs;
};
constexpr Unit units[] = {{"fs", 1},
                          {"ps", 1000},
                          {"ns", 1000000},
                          {"us", 1000000000},
                          {"ms", 1000000000000},
                          {"sec", 1000000000000000}};

bool space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<int64_t> parse_duration_fs(std::string_view text)
{
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
    if (digits == 0 || ec != std::errc() || end != text.data() + digits)
        return std::nullopt;
    std::string_view unit = text.substr(digits);
    while (!unit.empty() && space(unit.front()))
        unit.remove_prefix(1);
    for (const Unit &u : units)
        if (unit == u.name)
            return value > std::numeric_limits<int64_t>::max() / u.fs ? std::nullopt
                                                                        : std::optional<int64_t>(value * u.fs);
    return std::nullopt;
}

std::string format_duration_fs(int64_t fs)
{
    for (size_t i = std::size(units) - 1; i > 0; --i)
        if (fs != 0 && fs % units[i].fs == 0)
            return std::to_string(fs / units[i].fs) + " " + std::string(units[i].name);
    return std::to_string(fs) + " fs";
}

std::string format_steps(int64_t steps, int64_t resolution_fs)
{
    if (resolution_fs > 0 && steps >= 0 && steps <= std::numeric_limits<int64_t>::max() / resolution_fs)
        return format_duration_fs(steps * resolution_fs);
    return std::to_string(steps) + " x " + format_duration_fs(resolution_fs);
}

bool valid_resolution(int64_t fs)
{
    for (int64_t p = 1; p <= 100 * units[5].fs; p *= 10)
        if (fs == p)
            return true;
    return false;
}

}  // namespace simhost
