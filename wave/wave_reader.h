// Waveform files read back: a VCD (any tool's) or an FST (through the FST library's reader),
// each variable a signal's changes in femtoseconds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wave/signal_changes.h"

namespace simhost {

struct WaveContents {
    // In the file's order. A name carries its scope path ("tb.dut.x") when the file's
    // variables lie in more than one scope, else it is the variable's own name.
    std::vector<SignalChanges> signals;
    // A file cut short: the changes before the cut are in `signals`; `truncation` says where.
    bool truncated = false;
    std::string truncation;
};

// Reads `path`, a VCD or an FST (told by its first byte, not its name). `select`: the names
// or globs of the signals to keep (all scalar and real variables when absent). Vectors are
// left out. WaveError ("PATH: ...", with the line for a VCD) for a file that cannot be read,
// is not a waveform, is an FST cut short, or has no signal a pattern of `select` names.
WaveContents read_wave(const std::string &path, const std::optional<std::vector<std::string>> &select);

// The VCD alone, and the FST alone (for a file already told apart).
WaveContents read_vcd(const std::string &path, const std::optional<std::vector<std::string>> &select);
WaveContents read_fst(const std::string &path, const std::optional<std::vector<std::string>> &select);

}  // namespace simhost
