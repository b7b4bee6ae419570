// A log of calls into a fake host, each with its arguments, so that a test states the expected
// call sequence as data.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace fake {

// Arguments are 64-bit integers. Records are logged by a small id (a process by its number, a
// driver by its index in the process's driver table, a transaction by its serial number),
// doubles by their bit pattern.
struct Call {
    std::string fn;
    std::vector<int64_t> args;

    friend bool operator==(const Call &, const Call &) = default;
};

std::ostream &operator<<(std::ostream &os, const Call &call);

using CallLog = std::vector<Call>;

}  // namespace fake
