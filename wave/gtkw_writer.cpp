#include "wave/gtkw_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/manifest.h"
#include "wave/wave_output.h"
#include "wave/wave_writer.h"

namespace simhost {

namespace {

// Trace flags of a save file's "@" lines (hexadecimal).
constexpr unsigned tr_bin = 1u << 3, tr_rjustify = 1u << 5, tr_blank = 1u << 9, tr_collapsed = 1u << 12,
                   tr_real = 1u << 18, tr_closed = 1u << 22, tr_group_begin = 1u << 23, tr_group_end = 1u << 24;

// The window: width and height in pixels, the tree and signal name panes' widths.
constexpr int window_width = 1400, window_height = 900, tree_width = 200, names_width = 220;

// A save file's line ends at a newline or a carriage return, and its names are read from the
// first quote to the last, so that a quote within a name reads back as it is: a name with a
// line break or another control character is refused. `what` names the file ("the waveform"),
// `given` its path as given, `written` as the save file would hold it.
bool has_control(const std::string &name)
{
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void check_name(const std::string &save, const char *what, const std::string &given, const std::string &written)
{
    if (has_control(written))
        throw OutputError(printable_text(save) + ": the save file cannot name " + what + " " +
                          in_quotes(has_control(given) ? given : written) +
                          ": a control character in a name (a line break, a tab, ...) would break its line");
}

std::filesystem::path absolute_or_as_is(const std::string &path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? std::filesystem::path(path) : p;
}

// A new file beside `target` for its next contents (.NAME.XXXXXX, made as a new file is, with
// the umask): its descriptor and name, or -1 and errno.
int create_beside(const std::string &target, std::string &made)
{
    const std::filesystem::path t(target);
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<uint64_t>(::getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 6; ++i, seed = seed * 6364136223846793005u + 1442695040888963407u)
            suffix += letters[(seed >> 33) % (sizeof letters - 1)];
        made = (t.parent_path() / ("." + t.filename().string() + "." + suffix)).string();
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool write_all(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}

// Writes `text` as the file `path` names (through its links): into a device as it is; a file
// is written beside it and renamed onto it when complete, so that the old file stays whole
// until then (another hard link to it keeps it), and a failed write leaves it as it was.
void replace_file(const std::string &path, const std::string &text)
{
    const std::string cannot = path + ": cannot write the save file: ";
    const std::string target = link_target(path);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISCHR(st.st_mode)) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        const bool written = fd >= 0 && write_all(fd, text);
        const int error = errno;
        if (fd >= 0 && ::close(fd) != 0 && written)
            throw WaveError(cannot + std::strerror(errno));
        if (!written)
            throw WaveError(cannot + std::strerror(error));
        return;
    }
    std::string made;
    const int fd = create_beside(target, made);
    if (fd < 0)
        throw WaveError(cannot + std::strerror(errno));
    bool ok = (!exists || ::fchmod(fd, st.st_mode & 07777) == 0) && write_all(fd, text);
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(made.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(made.c_str());
        throw WaveError(cannot + std::strerror(error));
    }
}

}  // namespace

void probe_gtkw(const std::string &path, const std::string &dump_path)
{
    check_name(path, "the waveform", dump_path, absolute_or_as_is(dump_path).string());
    check_name(path, "its own file", path, absolute_or_as_is(path).string());
    refuse_irregular_output(path, "the save file");
    const std::string target = link_target(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
        return;  // a device: written as it is
    // A file the user may not write is refused as an open would refuse it; the new contents
    // are made beside it, where a file must be creatable.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
        throw OutputError(path + ": cannot write the save file: " + std::strerror(errno));
    std::string made;
    const int fd = create_beside(target, made);
    if (fd < 0)
        throw OutputError(path + ": cannot write the save file: " + std::strerror(errno));
    ::close(fd);
    ::unlink(made.c_str());
}

void write_gtkw(const std::string &path, const std::string &dump_path, const Manifest &m,
                const std::vector<bool> &selected, uint64_t end_time, const std::vector<bool> &changed)
{
    const std::filesystem::path dump = absolute_or_as_is(dump_path), save = absolute_or_as_is(path);
    try {
        check_name(path, "the waveform", dump_path, dump.string());
        check_name(path, "its own file", path, save.string());
    } catch (const OutputError &e) {
        throw WaveError(e.what());
    }

    std::string s = "[*] simhost\n";
    s += "[dumpfile] \"" + dump.string() + "\"\n";
    s += "[savefile] \"" + save.string() + "\"\n";
    s += "[timestart] 0\n";
    s += "[size] " + std::to_string(window_width) + " " + std::to_string(window_height) + "\n";
    s += "[pos] -1 -1\n";
    // At zoom z a pixel is 2^-z / 200 time units (GTKWave's 200 pixels a frame): the whole run
    // across the wave pane, which is what the window leaves beside the two others, less a margin.
    const double pixels = window_width - tree_width - names_width - 160;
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
    const auto at = [&](unsigned f) {
        if (f == current)
            return;
        char line[32];
        std::snprintf(line, sizeof line, "@%x\n", f);
        s += line;
        current = f;
    };
    // Reals as value traces, each change a transition with the new value written in: an
    // analog trace takes its scale from every value in view, real'left (-1.8e308), each
    // real's value until its first change, among them, which leaves every later change on one
    // flat line.
    const auto trace = [&](const ManifestSignal &sig) {
        at(sig.type == SignalType::real ? tr_real | tr_rjustify : tr_bin | tr_rjustify);
        s += m.model + "." + sig.name + "\n";
    };
    // The first screen: the inputs, the outputs and the internal signals that changed, in
    // three groups; the signals that did not change (internal ones, after time 0) in a group
    // at the end, closed.
    const auto changing = [&](size_t i) { return changed.empty() || changed[i]; };
    const struct {
        const char *group;
        bool (*holds)(const ManifestSignal &, bool changes);
        bool closed;
    } groups[] = {
        {"inputs", [](const ManifestSignal &sig, bool) { return sig.mode == PortMode::in; }, false},
        {"outputs", [](const ManifestSignal &sig, bool) { return sig.mode == PortMode::out; }, false},
        {"internal", [](const ManifestSignal &sig, bool changes) { return sig.mode == PortMode::internal && changes; }, false},
        {"internal, unchanged", [](const ManifestSignal &sig, bool changes) { return sig.mode == PortMode::internal && !changes; },
         true},
    };
    for (const auto &g : groups) {
        std::vector<size_t> members;
        for (size_t i = 0; i < m.signals.size(); ++i)
            if (selected[i] && g.holds(m.signals[i], changing(i)))
                members.push_back(i);
        if (members.empty())
            continue;
        const unsigned closed = g.closed ? tr_closed : 0;
        at(tr_group_begin | tr_blank | closed);
        s += std::string("-") + g.group + "\n";
        for (size_t i : members)
            trace(m.signals[i]);
        at(tr_group_end | tr_blank | closed | (g.closed ? tr_collapsed : 0));
        s += std::string("-") + g.group + "\n";
    }
    s += "[pattern_trace] 1\n[pattern_trace] 0\n";

    replace_file(path, s);
}

}  // namespace simhost
