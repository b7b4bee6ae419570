// The command line's messages: CLI11's parse errors as one line that names the option and
// what would be right, and counted nouns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace simhost::cli {

// What is wrong with a command line that `command` (the app, named by the program, or a
// subcommand) failed to parse, as one line without the "simhost: error: " prefix. simhost and
// the tools (stimgen, vcdcmp) share it.
std::string usage_error(const CLI::App &command, const CLI::ParseError &e);

// The long option of `command` nearest to `given` (a misspelling), or "" if none is close.
std::string nearest_option(const CLI::App &command, std::string_view given);

// "1 time step", "2 time steps".
std::string count(uint64_t n, std::string_view one, std::string_view many);

}  // namespace simhost::cli
