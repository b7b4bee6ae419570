#include "common/sim_time.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>

#include "common/tables.h"

namespace simhost {

namespace {

bool space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<int64_t> parse_duration_fs(std::string_view text, bool *too_large)
{
    if (too_large)
        *too_large = false;
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    std::string_view unit = text.substr(digits);
    while (!unit.empty() && space(unit.front()))
        unit.remove_prefix(1);
    const TimeUnit *found = find_time_unit(unit);
    if (digits == 0 || !found)
        return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
    if (ec != std::errc() || end != text.data() + digits || value > std::numeric_limits<int64_t>::max() / found->fs) {
        if (too_large)
            *too_large = true;
        return std::nullopt;
    }
    return value * found->fs;
}

namespace {

// A count of femtoseconds given by its decimal digits as "q[.ddd] unit" in the largest unit
// not above it, the fraction without trailing zeros. Units are powers of 1000 fs, so the
// unit's exponent is a multiple of three.
std::string decimal(const std::string &digits)
{
    size_t i = time_unit_count - 1;
    while (i > 0 && digits.size() <= 3 * i)
        --i;
    const size_t point = digits.size() - 3 * i;
    std::string frac = digits.substr(point);
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    return digits.substr(0, point) + (frac.empty() ? "" : "." + frac) + " " + std::string(time_units[i].name);
}

}  // namespace

std::string format_duration_fs(int64_t fs)
{
    if (fs < 0)
        return "-" + decimal(std::to_string(fs).substr(1));
    return decimal(std::to_string(fs));
}

std::string format_steps(int64_t steps, int64_t resolution_fs)
{
    if (steps >= 0 && resolution_fs > 0 && steps <= std::numeric_limits<int64_t>::max() / resolution_fs)
        return format_duration_fs(steps * resolution_fs);
    // Beyond 64 bits: a power of ten of fs appends its zeros.
    std::string zeros;
    int64_t r = resolution_fs;
    while (r >= 10 && r % 10 == 0) {
        zeros += '0';
        r /= 10;
    }
    if (steps >= 0 && r == 1)
        return decimal(std::to_string(steps) + zeros);
    return std::to_string(steps) + " x " + format_duration_fs(resolution_fs);
}

std::string bad_resolution_message(const std::string &what, const std::string &shown)
{
    return what + ": " + shown + " is not a power of ten of fs, ps, ns, us, ms or sec (e.g. 1 fs, 10 ps)";
}

bool valid_resolution(int64_t fs)
{
    for (int64_t p = 1; p <= 100 * time_units[time_unit_count - 1].fs; p *= 10)
        if (fs == p)
            return true;
    return false;
}

}  // namespace simhost
