// Text from outside (a file, a command line, a model) quoted in a one-line message.
#pragma once

#include <string>
#include <string_view>

namespace simhost {

// `text` fit for a one-line message: control characters (newline, escape, DEL...) written as
// \xNN, so that what a file or a command line holds cannot break a line or drive a terminal.
std::string printable_text(std::string_view text);
// The same, cut to its first 40 characters (and the length) when longer: a message quotes
// no more of an input, however long the input is.
std::string excerpt(std::string_view text);
// excerpt() in double quotes.
std::string in_quotes(std::string_view text);

}  // namespace simhost
