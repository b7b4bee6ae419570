// Host time as text: command-line durations ("100 ns") and times in messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace simhost {

// "<non-negative integer> [space] <unit>", unit fs ps ns us ms sec in any case, to
// femtoseconds; nullopt on bad syntax or beyond 64 bits (then *too_large is set, if given).
std::optional<int64_t> parse_duration_fs(std::string_view text, bool *too_large = nullptr);

// Femtoseconds as an exact decimal in the largest unit not above them, trailing zeros left
// out: "23 ns", "1.5 ns", "13.601624 ms", "0 fs".
std::string format_duration_fs(int64_t fs);

// `steps` host steps of `resolution_fs` each, the same way (the product may exceed 64 bits).
std::string format_steps(int64_t steps, int64_t resolution_fs);

// A resolution is a power of ten femtoseconds up to 100 sec, so that a VCD $timescale can
// state it.
bool valid_resolution(int64_t fs);
// The one-line message for a resolution that is not valid: "<what>: <shown> is not a power of
// ten of fs, ..." (`shown` as the caller quotes the value given).
std::string bad_resolution_message(const std::string &what, const std::string &shown);

}  // namespace simhost
