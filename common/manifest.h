// The model manifest: what a compiled model library does not carry itself (signal names,
// types, port modes and initial values; processes with their elaboration phases and variable
// blocks; subprogram signatures). A JSON file installed beside the library:
//
//   {
//     "format": "simhost-model", "version": 1,
//     "model": "pin_delay",
//     "instance_phase": 0, "close_phase": -1,
//     "signals": [ {"name": "input_0", "type": "std_ulogic", "mode": "in", "initial": "U"},
//                  {"name": "event_time_0", "type": "real", "mode": "internal"}, ... ],
//     "processes": [ {"name": "output_delay", "phase": 2, "variable_blocks": [20]}, ... ],
//     "subprograms": [ {"name": "change_test", "parameters": ["real", "real", "real"],
//                       "returns": "boolean", "ac": true} ]
//   }
//
// Signals are listed in signal-number order. "initial" is optional: 'U' for std_ulogic and
// real'left (the most negative double) for real, as in VHDL.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The quoting helpers came with the manifest before they had a header of their own.
#include "common/quoting.h"
#include "common/tables.h"

namespace simhost {

// A fault in a manifest; what() is one line: "FILE: KEY: what is wrong".
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class SignalType { std_ulogic, real };
enum class PortMode { in, out, internal };
enum class ValueKind { boolean, integer, real };

struct ManifestSignal {
    std::string name;
    SignalType type = SignalType::std_ulogic;
    PortMode mode = PortMode::internal;
    uint64_t initial = 0;  // std_ulogic code, or the bit pattern of the real value
};

struct ManifestProcess {
    std::string name;
    int32_t phase = 0;
    std::vector<int32_t> variable_blocks;  // size in bytes of each block, zero-filled
    // The drivers its elaboration declares (set_nb_drivers), when the manifest states it:
    // checked at elaboration, so that a manifest whose processes are not the model's (phases
    // in another order) stops there instead of in a process body.
    std::optional<int32_t> drivers;
};

// A subprogram of the real table (its operands are reals; the trailing context word is
// implied). With `ac` the AC table holds its version over complex operands, whose result is
// complex where the real version's is real.
struct ManifestSubprogram {
    std::string name;
    std::vector<ValueKind> parameters;
    ValueKind returns = ValueKind::boolean;
    bool ac = false;
};

struct Manifest {
    std::string source;  // where it was read from, for messages
    std::string model;
    int32_t instance_phase = 0;
    std::optional<int32_t> close_phase;
    std::vector<ManifestSignal> signals;
    std::vector<ManifestProcess> processes;
    std::vector<ManifestSubprogram> subprograms;

    // Signal number of `name` (compared without regard to case), or -1.
    int32_t find_signal(std::string_view name) const;
};

// Limits a manifest must keep, so that a hostile file cannot make the host allocate without
// bound.
inline constexpr size_t manifest_max_signals = 1u << 20;
inline constexpr size_t manifest_max_processes = 1u << 16;
inline constexpr int32_t manifest_max_variable_block = 1 << 24;
inline constexpr size_t manifest_max_parameters = 4;
inline constexpr int32_t manifest_max_drivers = 1 << 24;
inline constexpr size_t manifest_max_bytes = size_t{16} << 20;  // a manifest file, 16 MiB

// Parses and validates a whole manifest held in `text`; `source` names it in messages.
Manifest parse_manifest(std::string_view text, const std::string &source);
// Reads `path` and parses it: a regular file of at most manifest_max_bytes.
Manifest load_manifest(const std::string &path);

const char *to_string(SignalType);
const char *to_string(PortMode);
const char *to_string(ValueKind);

}  // namespace simhost
