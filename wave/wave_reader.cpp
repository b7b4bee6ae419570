#include "wave/wave_reader.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <sys/stat.h>
#include <sys/types.h>

#include "common/quoting.h"
#include "common/tables.h"
#include "wave/signal_selection.h"
#include "wave/vcd_writer.h"
#include "wave/wave_reader_detail.h"
#include "wave/wave_writer.h"

namespace simhost {

namespace wave_detail {

// The cast through unsigned char is needed because toupper is undefined for a negative char, which
// a byte above 127 can be.
int32_t value_code(char c)
{
    // VCD's four states in lower case (x, z), the other std_ulogic letters as the writer gave them.
    return std_ulogic_code(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
}

std::string escaped_utf8(std::string_view text)
{
    // Each byte outside a well-formed sequence (RFC 3629: no overlong forms, no surrogates,
    // nothing beyond U+10FFFF) becomes \xNN.
    std::string out;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        size_t n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (n > 1) {
            // The second byte's range depends on the first; the others are 0x80-0xbf.
            const unsigned char lo = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
            const unsigned char hi = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
            if (i + n > text.size() || byte(i + 1) < lo || byte(i + 1) > hi)
                n = 0;
            for (size_t k = 2; n && k < n; ++k)
                if (byte(i + k) < 0x80 || byte(i + k) > 0xbf)
                    n = 0;
        }
        if (n == 0) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::vector<int32_t> choose_signals(const std::string &path, const std::vector<FileVar> &vars,
                                    const std::optional<std::vector<std::string>> &select, WaveContents &out)
{
    // Names carry their scope once the variables lie in more than one; bytes that are not
    // UTF-8 are escaped.
    bool several_scopes = false;
    for (const FileVar &v : vars)
        several_scopes = several_scopes || v.scope != vars.front().scope;
    std::vector<std::string> names;
    for (const FileVar &v : vars)
        names.push_back(escaped_utf8(several_scopes && !v.scope.empty() ? v.scope + "." + v.name : v.name));
    std::vector<bool> chosen(vars.size(), !select);
    if (select) {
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
    // Signals are told apart by name regardless of case (as selections and a Recording find
    // them): two variables of one name are one signal if they are one variable of the file
    // (one identifier code, one handle), else an error that names both.
    std::unordered_map<std::string, size_t> seen;  // lower-case name -> the variable read under it
    std::vector<int32_t> slot(vars.size(), -1);
    for (size_t i = 0; i < vars.size(); ++i) {
        if (!chosen[i] || vars[i].width > 1)
            continue;
        std::string key = names[i];
        for (char &c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto [it, fresh] = seen.emplace(key, i);
        if (!fresh) {
            const FileVar &first = vars[it->second];
            if (first.id == vars[i].id && first.real == vars[i].real)
                continue;  // the same variable declared again: its changes are the first's
            const std::string &a = names[it->second], &b = names[i];
            const std::string at = vars[i].line ? ":" + std::to_string(vars[i].line) : "";
            const std::string lines =
                vars[i].line ? " (lines " + std::to_string(first.line) + " and " + std::to_string(vars[i].line) + ")" : "";
            throw WaveError(path + at + ": two variables named " + in_quotes(a) + (a == b ? "" : " and " + in_quotes(b)) + lines +
                            ": signals are told apart by name, regardless of case; select the others to read them");
        }
        slot[i] = static_cast<int32_t>(out.signals.size());
        SignalChanges s;
        s.name = names[i];
        s.real = vars[i].real;
        out.signals.push_back(std::move(s));
    }
    return slot;
}

}  // namespace wave_detail

WaveContents read_wave(const std::string &path, const std::optional<std::vector<std::string>> &select)
{
    // The file is opened twice (its first byte tells the format): a FIFO or a socket would lose
    // what the first open read, and opening a FIFO waits for a writer. Neither is opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISDIR(st.st_mode)))
        throw WaveError(path + ": not a VCD or FST file (" +
                        (S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISSOCK(st.st_mode) ? "a socket" : "a directory") +
                        ": a waveform is read from a file)");
    int first;
    {
        std::FILE *f = std::fopen(path.c_str(), "rb");
        if (!f)
            throw WaveError(path + ": cannot open: " + std::strerror(errno));
        first = std::fgetc(f);
        std::fclose(f);
    }
    // An FST starts with its header block (type 0) or a gzip wrapper (254); a VCD with text.
    if (first == 0 || first == 254)
        return read_fst(path, select);
    return read_vcd(path, select);
}

}  // namespace simhost
