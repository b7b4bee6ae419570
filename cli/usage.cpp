#include "cli/usage.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/quoting.h"
#include "common/suggest.h"

namespace simhost::cli {

namespace {

// "simhost run", "vcdcmp".
std::string command_name(const CLI::App &command)
{
    const CLI::App *parent = command.get_parent();
    return parent ? parent->get_name() + " " + command.get_name() : command.get_name();
}

// The text after "prefix" in a CLI11 message, up to the end.
std::string after(const std::string &what, std::string_view prefix)
{
    const size_t at = what.find(prefix);
    return at == std::string::npos ? "" : what.substr(at + prefix.size());
}

// -inf, -nan, -.5, -1e3: a negative number, which a command's operands may be.
bool reads_as_number(const std::string &arg)
{
    char *end = nullptr;
    std::strtod(arg.c_str(), &end);
    return arg.size() > 1 && end == arg.c_str() + arg.size();
}

bool has_positionals(const CLI::App &command)
{
    for (const CLI::Option *opt : command.get_options())
        if (opt->get_positional())
            return true;
    return false;
}

}  // namespace

std::string nearest_option(const CLI::App &command, std::string_view given)
{
    std::vector<std::string> options;
    for (const CLI::Option *opt : command.get_options())
        for (const std::string &name : opt->get_lnames())
            options.push_back("--" + name);
    return nearest_name(given, std::vector<std::string_view>(options.begin(), options.end()));
}

std::string usage_error(const CLI::App &command, const CLI::ParseError &e)
{
    const std::string what = e.what();
    const std::string name = command_name(command);
    const std::string help = " (see " + name + " --help)";
    if (dynamic_cast<const CLI::RequiredError *>(&e)) {
        // Requirements are checked before what is left over: an unknown option is the fault to
        // name first (vcdcmp --bogus), not the missing argument.
        for (const std::string &extra : command.remaining())
            if (extra.size() > 1 && extra[0] == '-') {
                const std::string near = nearest_option(command, extra.substr(0, extra.find('=')));
                return "unknown option " + excerpt(extra) + " for " + name + (near.empty() ? help : "; did you mean " + near + "?");
            }
        // "a is required": a positional argument, named as the usage line names it.
        const std::string missing = what.substr(0, what.find(' '));
        if (!missing.empty() && missing[0] != '-' && what == missing + " is required")
            return "the argument " + missing + " is required" + help;
    }
    if (dynamic_cast<const CLI::ExtrasError *>(&e)) {
        // The arguments left over: an unknown option first, if there is one.
        std::vector<std::string> extras;
        std::string rest = after(what, "not expected: ");
        for (size_t at = 0; at < rest.size();) {
            const size_t space = rest.find(' ', at);
            extras.push_back(rest.substr(at, space == std::string::npos ? std::string::npos : space - at));
            at = space == std::string::npos ? rest.size() : space + 1;
        }
        const auto option = std::find_if(extras.begin(), extras.end(),
                                         [](const std::string &x) { return x.size() > 1 && x[0] == '-'; });
        if (option != extras.end() && reads_as_number(*option) && has_positionals(command))
            return "unknown option " + excerpt(*option) + " for " + name + ": an operand that begins with - needs -- before "
                   "the first operand (" + name + " ... -- 5 -inf 2)";
        if (option != extras.end()) {
            const std::string near = nearest_option(command, option->substr(0, option->find('=')));
            return "unknown option " + excerpt(*option) + " for " + name + (near.empty() ? help : "; did you mean " + near + "?");
        }
        return "unexpected argument '" + excerpt(extras.empty() ? rest : extras.front()) + "' for " + name + help;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&e)) {
        const std::string option = what.substr(0, what.find(':'));
        if (what.find("At Most") != std::string::npos)
            return option + " is given more than once";
        return option + " needs a value" + help;
    }
    if (dynamic_cast<const CLI::ConversionError *>(&e)) {
        // "Could not convert: --quiet = VALUE": a value given to a flag.
        const std::string rest = after(what, "Could not convert: ");
        const size_t eq = rest.find(" = ");
        if (eq != std::string::npos) {
            const std::string option = rest.substr(0, eq);
            const CLI::Option *o = command.get_option_no_throw(option);
            const bool flag = o && o->get_expected_min() == 0;
            const std::string type = o ? o->get_type_name() : "";
            const char *wanted = flag                               ? " is not a value it takes (a flag)"
                                 : type == "FLOAT"                  ? " is not a number"
                                 : type == "INT" || type == "UINT" ? " is not a whole number"
                                                                    : " is not a value it takes";
            return option + ": " + in_quotes(rest.substr(eq + 3)) + wanted + help;
        }
    }
    // Anything else CLI11 reports, in its own words.
    return what + help;
}

std::string count(uint64_t n, std::string_view one, std::string_view many)
{
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace simhost::cli
