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
// `m` in three groups, inputs, outputs and internal signals, in signal-number order;
// std_ulogic as plain traces, reals as analog step traces (their values are doubles that
// read badly as text) of four rows' height; the view from 0 to `end_time` (in the dump's
// time units) across the window. Through a symbolic link the file it names is written. A file
// is written beside it and renamed onto it, so that it stays as it was until then, and is left
// so when the write fails; a device is written as it is. Throws WaveError when the file cannot
// be written.
void write_gtkw(const std::string &path, const std::string &dump_path, const Manifest &m,
                const std::vector<bool> &selected, uint64_t end_time);

}  // namespace simhost
