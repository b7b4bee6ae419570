// What the VCD and FST readers share: the choice of the variables read and their names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wave/wave_reader.h"

namespace simhost::wave_detail {

struct FileVar {
    std::string scope;  // the scope path, "a.b" ("" outside any)
    std::string name;
    bool real = false;
    uint32_t width = 1;  // bits of a non-real variable; above 1 a vector, not read
};

// The signals read of `vars`, made in out.signals: for each variable its index there, or -1.
// WaveError "PATH: ..." for a pattern of `select` that names no scalar or real variable.
std::vector<int32_t> choose_signals(const std::string &path, const std::vector<FileVar> &vars,
                                    const std::optional<std::vector<std::string>> &select, WaveContents &out);

// A scalar value's character as VCD and FST writers give it (x, z and the other std_ulogic
// letters in either case) to its std_ulogic code, or -1.
int32_t value_code(char c);

}  // namespace simhost::wave_detail
