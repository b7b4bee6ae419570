// The command-line parsing the tools share with simhost: an option error is one line on stderr,
// "<tool>: error: <what>" in simhost's words (the option named, a misspelling corrected), and
// exit status 2 (not the option library's own codes); --help and --version print and exit 0.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/usage.h"
#include "simhost/version.h"

namespace tools {

// The status to exit with now, or nothing when the arguments parsed.
inline std::optional<int> parse_arguments(CLI::App &app, int argc, char **argv, const char *tool)
{
    app.name(tool);
    app.set_version_flag("--version", std::string(tool) + " " SIMHOST_VERSION " (git " SIMHOST_COMMIT ")");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);  // --help, --version
        std::fprintf(stderr, "%s: error: %s\n", tool, simhost::cli::usage_error(app, e).c_str());
        return 2;
    }
    return std::nullopt;
}

// `status`, unless what was written to standard output did not all reach it (a full disk, a
// closed pipe): then one line on stderr and exit status 2, so that a lost report never passes
// for a result.
inline int checked_stdout(int status, const char *tool)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: error: standard output: write error: %s\n", tool, std::strerror(errno));
        return 2;
    }
    return status;
}

}  // namespace tools
