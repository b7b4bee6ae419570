// GTKWave save files: the waveform to open and how to show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/manifest.h"

namespace simhost {

// Writes the save file `path` for the dump `dump_path` (VCD or FST): the selected signals of
// `m` in three groups, inputs, outputs and internal signals, in signal-number order;
// std_ulogic as plain traces, reals as analog step traces (their values are doubles that
// read badly as text) of four rows' height; the view from 0 to `end_time` (in the dump's
// time units) across the window. Throws WaveError when the file cannot be written.
void write_gtkw(const std::string &path, const std::string &dump_path, const Manifest &m,
                const std::vector<bool> &selected, uint64_t end_time);

}  // namespace simhost
