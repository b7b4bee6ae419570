/*
 * Builds the waveform signal list from a manifest.
 */
#include "wave/wave_writer.h"

namespace simhost {

std::vector<WaveSignal> wave_signals(const Manifest &manifest)
{
    std::vector<WaveSignal> out;
    out.reserve(manifest.signals.size());
    // None is skipped or reordered, so out[i] always describes manifest.signals[i].
    for (const ManifestSignal &s : manifest.signals)
        out.push_back({s.name, s.type, true, s.initial});
    return out;
}

}  // namespace simhost
