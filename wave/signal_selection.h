// Which signals a waveform holds (or a recording records): names and globs, the command's
// --signals, --include and --exclude, and the messages for a selection that is wrong. The
// command, the Python module and the writers all take their selection from here.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/manifest.h"

namespace simhost {

// One per model signal, in signal-number order: what a writer is told of the signals.
struct WaveSignal {
    std::string name;
    SignalType type = SignalType::std_ulogic;
    bool selected = true;  // false: left out of the file; values reported for it are ignored
    uint64_t initial = 0;  // the value before the first step: std_ulogic code or double bits
};

// Every signal of a manifest with its initial value; all selected, or those `selected` flags.
std::vector<WaveSignal> wave_signals(const Manifest &manifest);
std::vector<WaveSignal> wave_signals(const Manifest &manifest, const std::vector<bool> &selected);

// A selection that is wrong (an empty item, a glob that matches nothing, nothing left); what()
// is one line naming the option or call, quoting an excerpt of what was given.
class SelectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Glob match of `name` against `pattern`: * any run, ? one character, [abc] [a-z] [!a]
// classes; letters compared case-insensitively, as VHDL names are.
bool glob_match(std::string_view pattern, std::string_view name);

// --include GLOB or --exclude GLOB, in the order given.
struct SignalFilter {
    bool include;
    std::string glob;
};

// The command's selection, one flag per name: --signals (a comma list of names or globs;
// nullopt: not given, every signal), then each filter adding or removing the signals its glob
// matches; the start is none when there is no --signals and the first filter is an --include.
// Throws SelectionError for an empty list or item, an item or glob that matches no signal, or
// a selection left empty.
std::vector<bool> select_signals(const std::vector<std::string> &names, std::optional<std::string_view> list,
                                 const std::vector<SignalFilter> &filters = {});

// The Python module's selection: the signals any of `globs` matches (each a name or glob, no
// comma lists). Throws SelectionError "what: "glob" matches no signal" (an excerpt of the glob).
std::vector<bool> select_globs(const std::vector<std::string> &names, const std::vector<std::string> &globs,
                               const std::string &what);

}  // namespace simhost
