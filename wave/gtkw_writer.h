// GTKWave save files: the waveform to open and how to show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/manifest.h"

namespace simhost {

// Before a run: throws OutputError if write_gtkw(path, dump_path, ...) could not write its
// file, without creating it: a name of either file that holds a control character (a save
// file's line ends at a line break; a quote is fine, read from the first to the last), a save
// file that is no regular file or device, that may not be written, or whose folder takes no
// new file.
void probe_gtkw(const std::string &path, const std::string &dump_path);

// Writes the save file `path` for the dump `dump_path` (VCD or FST): the selected signals of
// `m` in groups, in signal-number order: the inputs, the outputs, the internal signals that
// changed during the run (`changed`, by signal number, after time 0; empty: all did), and
// those that did not in a closed group at the end; std_ulogic as bit traces, reals as value
// traces (every change a transition, the value written in); the view from 0 to `end_time`
// (in the dump's time units) across the window. Through a symbolic link the file it names is
// written. A file is written beside it and renamed onto it, so that it stays as it was until
// then, and is left so when the write fails; a device is written as it is. Throws WaveError
// when the file cannot be written.
void write_gtkw(const std::string &path, const std::string &dump_path, const Manifest &m,
                const std::vector<bool> &selected, uint64_t end_time, const std::vector<bool> &changed = {});

}  // namespace simhost
