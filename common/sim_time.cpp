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

std::optional<int64_t> time_unit_fs(std::string_view unit)
{
    if (unit.size() == 1 && (unit[0] == 's' || unit[0] == 'S'))
        return time_units[time_unit_count - 1].fs;
    if (const TimeUnit *u = find_time_unit(unit))
        return u->fs;
    return std::nullopt;
}

ParsedTime parse_time(std::string_view text)
{
    const ParsedTime bad{ParsedTime::bad_syntax, 0};
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    const auto digits_from = [&](size_t at) {
        size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        return end;
    };
    const size_t whole_end = digits_from(0);
    if (whole_end == 0)
        return bad;
    size_t frac_end = whole_end;
    if (whole_end < text.size() && text[whole_end] == '.') {
        frac_end = digits_from(whole_end + 1);
        if (frac_end == whole_end + 1)  // "1. ns"
            return bad;
    }
    std::string_view unit_text = text.substr(frac_end);
    while (!unit_text.empty() && space(unit_text.front()))
        unit_text.remove_prefix(1);
    const std::optional<int64_t> unit = time_unit_fs(unit_text);
    if (!unit)
        return bad;

    // A unit is 10^k fs: the value in fs is the whole part's digits followed by the first k
    // digits of the fraction (zeros where it is shorter); a digit after those must be zero.
    int k = 0;
    for (int64_t u = *unit; u > 1; u /= 10)
        ++k;
    const std::string_view whole = text.substr(0, whole_end);
    const std::string_view frac = frac_end > whole_end ? text.substr(whole_end + 1, frac_end - whole_end - 1) : "";
    int64_t fs = 0;
    const auto append = [&fs](char digit) {
        return !__builtin_mul_overflow(fs, int64_t{10}, &fs) && !__builtin_add_overflow(fs, int64_t{digit - '0'}, &fs);
    };
    for (char c : whole)
        if (!append(c))
            return {ParsedTime::too_large, 0};
    for (size_t i = 0; i < static_cast<size_t>(k); ++i)
        if (!append(i < frac.size() ? frac[i] : '0'))
            return {ParsedTime::too_large, 0};
    for (size_t i = static_cast<size_t>(k); i < frac.size(); ++i)
        if (frac[i] != '0')
            return {ParsedTime::inexact, 0};
    return {ParsedTime::ok, fs};
}

std::optional<int64_t> parse_duration_fs(std::string_view text, bool *too_large)
{
    const ParsedTime t = parse_time(text);
    if (too_large)
        *too_large = t.status == ParsedTime::too_large;
    if (t.status != ParsedTime::ok)
        return std::nullopt;
    return t.fs;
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
