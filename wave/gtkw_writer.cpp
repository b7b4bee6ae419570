/*
 * Builds the text of a GTKWave save file in one string and writes it to disk only at the end. The
 * header comes first, with the dump to open, the window size and a zoom that fits the whole run.
 * The selected signals follow, grouped by port mode and in manifest order within a group. A flag
 * line holds for the traces after it until the next one, so the order of the appends matters. A
 * failed open or write ends in a WaveError.
 */
#include "wave/gtkw_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "wave/wave_writer.h"

namespace simhost {

namespace {

// Trace flags of a save file's "@" lines (hexadecimal).
constexpr unsigned tr_bin = 1u << 3, tr_rjustify = 1u << 5, tr_blank = 1u << 9, tr_analog_step = 1u << 15,
                   tr_analog_blank_stretch = 1u << 17, tr_real = 1u << 18, tr_group_begin = 1u << 23,
                   tr_group_end = 1u << 24;

// The window: width and height in pixels, the tree and signal name panes' widths.
constexpr int window_width = 1400, window_height = 900, tree_width = 200, names_width = 220;
constexpr int analog_extra_rows = 3;

}  // namespace

// `selected` runs parallel to m.signals and must have an entry for each of them; `end_time` counts
// the dump's time units.
void write_gtkw(const std::string &path, const std::string &dump_path, const Manifest &m,
                const std::vector<bool> &selected, uint64_t end_time)
{
    std::error_code ec;
    std::filesystem::path dump = std::filesystem::absolute(dump_path, ec);
    if (ec)
        dump = dump_path;
    std::filesystem::path save = std::filesystem::absolute(path, ec);
    if (ec)
        save = path;

    std::string s = "[*] simhost\n";
    s += "[dumpfile] \"" + dump.string() + "\"\n";
    s += "[savefile] \"" + save.string() + "\"\n";
    s += "[timestart] 0\n";
    s += "[size] " + std::to_string(window_width) + " " + std::to_string(window_height) + "\n";
    s += "[pos] -1 -1\n";
    // At zoom z a pixel is 2^-z / 200 time units (GTKWave's 200 pixels a frame): the whole run
    // across the wave pane, which is what the window leaves beside the two others, less a margin.
    const double pixels = window_width - tree_width - names_width - 160;
    // With 820 pixels and an end_time of 4100, the ratio is 1000 and the zoom about -9.97: 5 units
    // a pixel, 4100 across the pane. Zero is kept out because its logarithm is infinite.
    const double zoom = end_time > 0 ? -std::log2(static_cast<double>(end_time) * 200 / pixels) : 0.0;
    char zoom_line[64];
    std::snprintf(zoom_line, sizeof zoom_line, "*%.6f 0", zoom);
    s += zoom_line;
    for (int i = 0; i < 26; ++i)
        s += " -1";  // no named markers
    s += "\n";
    s += "[treeopen] " + m.model + ".\n";
    s += "[sst_width] " + std::to_string(tree_width) + "\n";
    s += "[signals_width] " + std::to_string(names_width) + "\n";
    s += "[sst_expanded] 1\n";
    s += "[sst_vpaned_height] 300\n";

    // A trace's flags, when they differ from the previous one's.
    unsigned current = ~0u;
    // The start value ~0u equals no flags used here, so the first call writes its line.
    // Consecutive std_ulogic traces share a single "@28".
    const auto at = [&](unsigned f) {
        if (f == current)
            return;
        char line[32];
        std::snprintf(line, sizeof line, "@%x\n", f);
        s += line;
        current = f;
    };
    const struct {
        PortMode mode;
        const char *group;
    } groups[] = {{PortMode::in, "inputs"}, {PortMode::out, "outputs"}, {PortMode::internal, "internal"}};
    for (const auto &g : groups) {
        bool any = false;
        for (size_t i = 0; i < m.signals.size(); ++i)
            any = any || (selected[i] && m.signals[i].mode == g.mode);
        if (!any)
            continue;
        at(tr_group_begin | tr_blank);
        s += std::string("-") + g.group + "\n";
        for (size_t i = 0; i < m.signals.size(); ++i) {
            const ManifestSignal &sig = m.signals[i];
            if (!selected[i] || sig.mode != g.mode)
                continue;
            if (sig.type == SignalType::real) {
                at(tr_real | tr_analog_step | tr_rjustify);
                s += m.model + "." + sig.name + "\n";
                // The blank rows below a real give its analog curve more height, here four rows in
                // all.
                at(tr_analog_blank_stretch);
                for (int r = 0; r < analog_extra_rows; ++r)
                    s += "-\n";
            } else {
                at(tr_bin | tr_rjustify);
                s += m.model + "." + sig.name + "\n";
            }
        }
        at(tr_group_end | tr_blank);
        s += std::string("-") + g.group + "\n";
    }
    s += "[pattern_trace] 1\n[pattern_trace] 0\n";

    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw WaveError(path + ": cannot write the save file: " + std::strerror(errno));
    const bool written = std::fwrite(s.data(), 1, s.size(), f) == s.size();
    // Taken before fclose, which may change errno. Buffered bytes can still fail to reach the disk
    // in fclose, so its result counts too.
    const int err = errno;
    if (std::fclose(f) != 0 || !written)
        throw WaveError(path + ": cannot write the save file: " + std::strerror(written ? errno : err));
}

}  // namespace simhost
