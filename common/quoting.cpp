/*
 * Makes outside text fit for a one-line message: printable_text escapes control bytes, excerpt
 * cuts long text before escaping it, and in_quotes wraps an excerpt.
 */
#include "common/quoting.h"

namespace simhost {

std::string excerpt(std::string_view text)
{
    constexpr size_t most = 40;  // a message quotes no more of an input
    if (text.size() <= most)
        return printable_text(text);
    return printable_text(text.substr(0, most)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string in_quotes(std::string_view text) { return "\"" + excerpt(text) + "\""; }

std::string printable_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // As a signed char, bytes from 0x80 would be negative and count as control characters;
        // unsigned, UTF-8 passes through.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace simhost
