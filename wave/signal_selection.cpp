/*
 * Turns names and globs into one flag per signal, in the order of the names given. select_signals
 * and select_globs both work through apply, which tries glob_match on each name and reports
 * whether it matched any, so a pattern without a match becomes a SelectionError. Filters act in
 * turn on the same flags, so a later one overrides an earlier one. wave_signals joins such flags
 * to a manifest's names, types and initial values.
 */
#include "wave/signal_selection.h"

#include <algorithm>
#include <cctype>

namespace simhost {

namespace {

// std::tolower is undefined for negative values other than EOF, hence the cast for bytes above
// 127.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Sets selected[i] to `to` for each name `glob` matches; whether it matched any.
bool apply(const std::vector<std::string> &names, std::string_view glob, bool to, std::vector<bool> &selected)
{
    bool any = false;
    for (size_t i = 0; i < names.size(); ++i)
        if (glob_match(glob, names[i])) {
            selected[i] = to;
            any = true;
        }
    return any;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<WaveSignal> wave_signals(const Manifest &manifest)
{
    return wave_signals(manifest, std::vector<bool>(manifest.signals.size(), true));
}

std::vector<WaveSignal> wave_signals(const Manifest &manifest, const std::vector<bool> &selected)
{
    std::vector<WaveSignal> out;
    out.reserve(manifest.signals.size());
    for (size_t i = 0; i < manifest.signals.size(); ++i) {
        const ManifestSignal &s = manifest.signals[i];
        // at() throws std::out_of_range when there are fewer flags than signals.
        out.push_back({s.name, s.type, selected.at(i), s.initial});
    }
    return out;
}

bool glob_match(std::string_view pattern, std::string_view name)
{
    // Iterative match with one backtrack point, at the latest '*'.
    size_t p = 0, n = 0;
    size_t star_p = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        bool matched = false;
        size_t next_p = p + 1;
        if (p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                // The star first takes an empty run; star_n marks where that run ends in the name.
                star_p = p++;
                star_n = n;
                continue;
            }
            if (pc == '?') {
                matched = true;
            } else if (pc == '[') {
                size_t q = p + 1;
                bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
                if (negate)
                    q++;
                bool in = false;
                // A ']' in first place is a member, not the end: "[]a]" matches ']' or 'a'.
                size_t first = q;
                while (q < pattern.size() && (pattern[q] != ']' || q == first)) {
                    char lo = lower(pattern[q]), hi = lo;
                    // A '-' just before the closing ']' is no range: "[a-]" matches 'a' or '-'.
                    if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
                        hi = lower(pattern[q + 2]);
                        q += 2;
                    }
                    char c = lower(name[n]);
                    if (lo <= c && c <= hi)
                        in = true;
                    q++;
                }
                if (q < pattern.size()) {  // a closed class
                    matched = in != negate;
                    next_p = q + 1;
                } else {
                    matched = name[n] == '[';  // no ']': a plain '['
                }
            } else {
                matched = lower(pc) == lower(name[n]);
            }
        }
        if (matched) {
            p = next_p;
            n++;
        } else if (star_p != std::string_view::npos) {
            // The latest star takes one more character and the rest is tried again. "*ab" on
            // "aab": 'b' fails at the second 'a', so the star takes the first 'a' and "ab" then
            // matches.
            p = star_p + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest of the name; anything else left means no match.
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

std::vector<bool> select_signals(const std::vector<std::string> &names, std::optional<std::string_view> list,
                                 const std::vector<SignalFilter> &filters)
{
    // Special cases first: an empty --signals is an error, not "all".
    if (list && list->find_first_not_of(" \t") == std::string_view::npos)
        throw SelectionError("--signals: the list is empty (leave the option out to write every signal)");
    // Without a list, a leading --include starts from nothing, a leading --exclude from every
    // signal.
    const bool from_none = !list && !filters.empty() && filters.front().include;
    std::vector<bool> selected(names.size(), !list && !from_none);
    if (list)
        for (size_t start = 0;;) {
            const size_t comma = list->find(',', start);
            const std::string_view item =
                trimmed(list->substr(start, comma == std::string_view::npos ? list->npos : comma - start));
            if (item.empty())
                throw SelectionError("--signals: empty item in '" + excerpt(*list) + "'");
            if (!apply(names, item, true, selected))
                throw SelectionError("--signals: '" + excerpt(item) + "' matches no signal");
            if (comma == std::string_view::npos)
                break;
            // At most the list's size, so substr stays in range; after a trailing comma, as in
            // "a,", the next item is empty and throws.
            start = comma + 1;
        }
    for (const SignalFilter &f : filters)
        if (!apply(names, f.glob, f.include, selected))
            throw SelectionError(std::string(f.include ? "--include" : "--exclude") + ": '" + excerpt(f.glob) + "' matches no signal");
    if (std::find(selected.begin(), selected.end(), true) == selected.end())
        throw SelectionError("--include/--exclude: no signal is left to write");
    return selected;
}

std::vector<bool> select_globs(const std::vector<std::string> &names, const std::vector<std::string> &globs,
                               const std::string &what)
{
    // Starts from none, so an empty `globs` gives all false without an error, unlike
    // select_signals.
    std::vector<bool> selected(names.size(), false);
    for (const std::string &g : globs)
        if (!apply(names, g, true, selected))
            throw SelectionError(what + ": " + in_quotes(g) + " matches no signal");
    return selected;
}

}  // namespace simhost
