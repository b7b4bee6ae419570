// Host time as text: command-line durations ("100 ns") and times in messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace simhost {

// The one grammar of a time written as text, wherever one is given (--stop-time,
// --resolution, Python's times and time(unit)), blanks being spaces and tabs:
//   time := [blanks] digits ["." digits] [blanks] unit [blanks]
//   unit := fs | ps | ns | us | ms | sec | s      (in any case; s is sec)
// The value is exact: "1.5 ns" is 1500000 fs, "1.0000005 ps" is no whole number of fs.
// (A stimulus line's time is the integer form with the VHDL units, read by the stimulus
// reader itself; a test holds it to this parser.)
struct ParsedTime {
    enum Status { ok, bad_syntax, inexact, too_large } status;
    int64_t fs;  // when ok
};
ParsedTime parse_time(std::string_view text);

// The size of a time unit of that grammar in femtoseconds ("ns": 1000000), or nullopt.
std::optional<int64_t> time_unit_fs(std::string_view unit);

// parse_time's value, nullopt when it is not ok (*too_large set then if beyond 64 bits).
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
