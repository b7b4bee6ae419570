// The did-you-mean of a message: the known name nearest a misspelt one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

// The edits (insert, delete, replace a character) that turn `a` into `b` (Levenshtein).
size_t edit_distance(std::string_view a, std::string_view b);

// The candidate nearest `given` within `most` edits (a prefix of a candidate, longer than two
// characters, counts as one edit), the first of equals; "" when none is that close. A name that
// differs from `given` only in its numbers is not suggested (input_0 for input_9).
std::string nearest_name(std::string_view given, const std::vector<std::string_view> &candidates, size_t most = 2);

}  // namespace simhost
