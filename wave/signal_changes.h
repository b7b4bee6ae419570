// One signal's changes in time, as a recording keeps them and a waveform file is read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simhost {

// Times (fs) increasing, each value different from the one before. A value given again at the
// last time replaces the one there: a time step holds the value at its end.
struct SignalChanges {
    std::string name;
    bool real = false;
    uint64_t revision = 0;        // counts the changes to the arrays
    std::vector<int64_t> times;
    std::vector<uint8_t> codes;   // std_ulogic
    std::vector<double> reals;    // real

    size_t size() const { return times.size(); }
    uint64_t last_bits() const;   // the last value's code or bit pattern; size() > 0
    // `value_bits`: a std_ulogic code, or a double's bit pattern.
    void append(int64_t time_fs, uint64_t value_bits);
    size_t bytes() const;
};

}  // namespace simhost
