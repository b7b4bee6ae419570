#include "common/suggest.h"

#include <algorithm>

namespace simhost {

size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

namespace {

// input_9 and input_0, input_14 and input_1: names that differ only in their numbers are
// numbered siblings, and the one given is missing, not misspelt.
std::string numbers_blanked(std::string_view name)
{
    std::string s;
    for (size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (!digit)
            s += name[i];
        else if (i == 0 || !(name[i - 1] >= '0' && name[i - 1] <= '9'))
            s += '#';
    }
    return s;
}

}  // namespace

std::string nearest_name(std::string_view given, const std::vector<std::string_view> &candidates, size_t most)
{
    const std::string skeleton = numbers_blanked(given);
    std::string_view best;
    size_t best_distance = most + 1;
    for (std::string_view c : candidates) {
        if (given.size() > c.size() + most || numbers_blanked(c) == skeleton)  // (more than `most` edits away)
            continue;
        const size_t d = c.rfind(given, 0) == 0 && given.size() > 2 ? 1 : edit_distance(given, c);
        if (d < best_distance) {
            best_distance = d;
            best = c;
        }
    }
    return std::string(best);
}

}  // namespace simhost
