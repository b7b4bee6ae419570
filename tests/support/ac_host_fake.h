// A fake of the host functions the AC runtime calls, ac_gcc_error_message and
// get_fnz_ac_deriv: recording for the unit tests, doing nothing for the benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fake {

struct AccessorCall {
    uint32_t key;
    const double *re;
    const double *im;
    double re_seen;  // the values behind the addresses when the host was called
    double im_seen;
};

class AcHost {
public:
    static AcHost &instance();

    void reset();  // recording on, nothing recorded

    // Off (the benchmarks): the host functions record nothing and write nothing back.
    bool recording = true;

    // Messages in the order they were reported; every first argument must be 0.
    std::vector<std::string> &messages() { return messages_; }
    int nonzero_codes() const { return nonzero_codes_; }

    std::vector<AccessorCall> &accessor_calls() { return accessor_calls_; }
    // What get_fnz_ac_deriv writes through its addresses; nothing when unset.
    std::optional<double> write_re;
    std::optional<double> write_im;

    void on_message(int32_t code, const char *text);
    void on_accessor(uint32_t key, double *re, double *im);

private:
    AcHost() = default;
    std::vector<std::string> messages_;
    int nonzero_codes_ = 0;
    std::vector<AccessorCall> accessor_calls_;
};

inline AcHost &ac_host() { return AcHost::instance(); }

}  // namespace fake
