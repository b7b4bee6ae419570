#include "wave/wave_reader.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/types.h>

#include <fstapi.h>

#include "common/quoting.h"
#include "common/tables.h"
#include "wave/signal_selection.h"
#include "wave/vcd_writer.h"
#include "wave/wave_reader_detail.h"
#include "wave/wave_writer.h"

namespace simhost {

namespace wave_detail {

int32_t value_code(char c)
{
    // VCD's four states in lower case (x, z), the other std_ulogic letters as the writer gave them.
    return std_ulogic_code(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
}

std::vector<int32_t> choose_signals(const std::string &path, const std::vector<FileVar> &vars,
                                    const std::optional<std::vector<std::string>> &select, WaveContents &out)
{
    // Names carry their scope once the variables lie in more than one.
    bool several_scopes = false;
    for (const FileVar &v : vars)
        several_scopes = several_scopes || v.scope != vars.front().scope;
    const auto shown = [&](const FileVar &v) { return several_scopes && !v.scope.empty() ? v.scope + "." + v.name : v.name; };
    std::vector<bool> chosen(vars.size(), !select);
    if (select) {
        std::vector<std::string> names;
        for (const FileVar &v : vars)
            names.push_back(shown(v));
        try {
            chosen = select_globs(names, *select, path);
        } catch (const SelectionError &e) {
            throw WaveError(e.what());
        }
        // A vector named (not matched by a glob) is asked for: refused, not left out.
        for (const std::string &pattern : *select)
            for (size_t i = 0; i < vars.size(); ++i)
                if (vars[i].width > 1 && pattern.find_first_of("*?[") == std::string::npos && glob_match(pattern, names[i]))
                    throw WaveError(path + ": " + excerpt(names[i]) + " is a vector of " + std::to_string(vars[i].width) +
                                    " bits (only scalar and real variables are read)");
    }
    std::vector<int32_t> slot(vars.size(), -1);
    for (size_t i = 0; i < vars.size(); ++i) {
        if (!chosen[i] || vars[i].width > 1)
            continue;
        slot[i] = static_cast<int32_t>(out.signals.size());
        SignalChanges s;
        s.name = shown(vars[i]);
        s.real = vars[i].real;
        out.signals.push_back(std::move(s));
    }
    return slot;
}

}  // namespace wave_detail

namespace {

// The length field of an FST's header block: the field itself and the header's 321 bytes.
constexpr uint64_t fst_header_length = 329;

struct Close {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// The FST's blocks, each a type byte and a big-endian length counting itself: all of them
// whole, and the geometry and hierarchy that the writer adds when it finishes the file, or the
// file was cut short or never finished (the FST library does not check this before reading).
void check_fst_blocks(const std::string &path)
{
    std::unique_ptr<std::FILE, Close> f(std::fopen(path.c_str(), "rb"));
    if (!f || fseeko(f.get(), 0, SEEK_END) != 0)
        throw WaveError(path + ": cannot open: " + std::strerror(errno));
    const off_t size = ftello(f.get());
    if (size <= 0)
        throw WaveError(path + ": not a VCD or FST file");
    bool geometry = false, hierarchy = false;
    for (off_t at = 0; at < size;) {
        unsigned char head[9];
        if (fseeko(f.get(), at, SEEK_SET) != 0 || std::fread(head, 1, sizeof head, f.get()) != sizeof head)
            throw WaveError(path + ": FST cut short in the block at byte " + std::to_string(at));
        if (head[0] == FST_BL_ZWRAPPER)
            return;  // the whole file compressed: the library unpacks and checks it
        uint64_t length = 0;
        for (int i = 1; i < 9; ++i)
            length = length << 8 | head[i];
        // The header block is the first, of a fixed size.
        if (at == 0 && (head[0] != FST_BL_HDR || length != fst_header_length))
            throw WaveError(path + ": not a VCD or FST file");
        if (head[0] == FST_BL_SKIP)
            throw WaveError(path + ": FST not finished (its writer did not close it)");
        if (length < 8 || length > static_cast<uint64_t>(size - at - 1))
            throw WaveError(path + ": FST cut short in the block at byte " + std::to_string(at));
        geometry = geometry || head[0] == FST_BL_GEOM;
        hierarchy = hierarchy || head[0] == FST_BL_HIER || head[0] == FST_BL_HIER_LZ4 || head[0] == FST_BL_HIER_LZ4DUO;
        at += 1 + static_cast<off_t>(length);
    }
    if (!geometry || !hierarchy)
        throw WaveError(path + ": FST cut short or not finished: no " + (hierarchy ? "geometry" : "hierarchy") +
                        " block (the writer adds them when it closes the file)");
}

}  // namespace

WaveContents read_fst(const std::string &path, const std::optional<std::vector<std::string>> &select)
{
    check_fst_blocks(path);
    void *r = fstReaderOpen(path.c_str());
    if (!r)
        throw WaveError(path + ": not a VCD or FST file (the FST library cannot open it)");
    const std::unique_ptr<void, void (*)(void *)> reader(r, fstReaderClose);
    // The time unit is 10^exponent seconds: femtoseconds are 10^-15.
    const int exponent = fstReaderGetTimescale(r);
    if (exponent < -15 || exponent > 2)
        throw WaveError(path + ": FST time unit 1e" + std::to_string(exponent) + " s is not a power of ten from fs to 100 s");
    int64_t scale = 1;
    for (int e = exponent; e > -15; --e)
        scale *= 10;

    std::vector<wave_detail::FileVar> vars;
    std::vector<fstHandle> handles;
    std::vector<std::string> scope;
    while (const fstHier *h = fstReaderIterateHier(r)) {
        if (h->htyp == FST_HT_SCOPE) {
            scope.emplace_back(h->u.scope.name, h->u.scope.name_length);
        } else if (h->htyp == FST_HT_UPSCOPE) {
            if (!scope.empty())
                scope.pop_back();
        } else if (h->htyp == FST_HT_VAR) {
            wave_detail::FileVar v;
            const unsigned t = h->u.var.typ;
            v.real = t == FST_VT_VCD_REAL || t == FST_VT_VCD_REAL_PARAMETER || t == FST_VT_VCD_REALTIME ||
                     t == FST_VT_SV_SHORTREAL;
            v.width = v.real ? 1 : h->u.var.length;
            if (h->u.var.typ == FST_VT_GEN_STRING)
                v.width = 0xffffffff;  // text: not read
            for (const std::string &s : scope)
                v.scope += (v.scope.empty() ? "" : ".") + s;
            v.name.assign(h->u.var.name, h->u.var.name_length);
            vars.push_back(std::move(v));
            handles.push_back(h->u.var.handle);
        }
    }
    WaveContents out;
    const std::vector<int32_t> slot = wave_detail::choose_signals(path, vars, select, out);
    struct Sink {
        std::vector<std::vector<int32_t>> feeds;  // by handle
        WaveContents &out;
        int64_t scale;
        std::string error;
    } sink{std::vector<std::vector<int32_t>>(fstReaderGetMaxHandle(r) + 1), out, scale, {}};
    fstReaderClrFacProcessMaskAll(r);
    for (size_t i = 0; i < vars.size(); ++i)
        if (slot[i] >= 0 && handles[i] < sink.feeds.size()) {
            sink.feeds[handles[i]].push_back(slot[i]);
            fstReaderSetFacProcessMask(r, handles[i]);
        }
    fstReaderIterBlocksSetNativeDoublesOnCallback(r, 1);
    fstReaderIterBlocks(
        r,
        [](void *user, uint64_t time, fstHandle h, const unsigned char *value) {
            Sink &s = *static_cast<Sink *>(user);
            if (!s.error.empty() || h >= s.feeds.size())
                return;
            if (time > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / s.scale)) {
                s.error = "a time beyond 64 bits of femtoseconds";
                return;
            }
            const int64_t fs = static_cast<int64_t>(time) * s.scale;
            for (int32_t i : s.feeds[h]) {
                SignalChanges &sig = s.out.signals[static_cast<size_t>(i)];
                if (sig.real) {
                    uint64_t bits;
                    std::memcpy(&bits, value, sizeof bits);
                    sig.append(fs, bits);
                } else if (const int32_t code = wave_detail::value_code(static_cast<char>(value[0])); code >= 0) {
                    sig.append(fs, static_cast<uint64_t>(code));
                } else {
                    s.error = "bad value '" + std::string(1, static_cast<char>(value[0])) + "' for " + sig.name;
                }
            }
        },
        &sink, nullptr);
    if (!sink.error.empty())
        throw WaveError(path + ": " + sink.error);
    return out;
}

WaveContents read_wave(const std::string &path, const std::optional<std::vector<std::string>> &select)
{
    int first;
    {
        std::unique_ptr<std::FILE, Close> f(std::fopen(path.c_str(), "rb"));
        if (!f)
            throw WaveError(path + ": cannot open: " + std::strerror(errno));
        first = std::fgetc(f.get());
    }
    // An FST starts with its header block (type 0) or a compressed wrapper; a VCD with text.
    if (first == FST_BL_HDR || first == FST_BL_ZWRAPPER)
        return read_fst(path, select);
    return read_vcd(path, select);
}

}  // namespace simhost
