// Signal selection: globs, the command's --signals with --include/--exclude, the Python
// module's lists of globs, and the messages for a selection that is wrong.
#include "wave/signal_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using simhost::SelectionError;
using simhost::SignalFilter;

// A glob has to cover the whole name, so input_0 fails against input_01 and *_time_1 against
// event_time_13. A star may stand for no characters, which lets it match the empty name, while ?
// takes exactly one. An opening bracket without its closing one stands for itself, and a ]
// directly after the opening bracket belongs to the set.
TEST(SignalSelection, GlobsMatchLikeFnmatchButCaseInsensitive)
{
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"input_0", "input_0", true},     {"input_0", "input_01", false}, {"INPUT_0", "input_0", true},
        {"input_*", "input_13", true},    {"input_*", "output", false},   {"*", "", true},
        {"*_time_1", "event_time_1", true}, {"*_time_1", "event_time_13", false},
        {"*time*3", "rise_time_13", true}, {"a*b*c", "aXbYbZc", true},    {"a*b*c", "aXbYbZ", false},
        {"input_?", "input_7", true},     {"input_?", "input_12", false}, {"input_1[0-3]", "input_12", true},
        {"input_1[0-3]", "input_14", false}, {"input_[!0]", "input_0", false}, {"input_[!0]", "input_5", true},
        {"[]]", "]", true},               {"x[", "x[", true},             {"[A-C]", "b", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(simhost::glob_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// Expected flags below are by position in this list: 0 and 1 are the inputs, 2 is output, 3 and 4
// are the times. Reordering or extending it invalidates them.
const std::vector<std::string> names = {"input_0", "input_1", "output", "event_time_0", "fall_time_0"};

// --signals, then --include and --exclude in order; each wrong selection with its message.
TEST(SignalSelection, CommandOptionsSelectInOrderAndNameWhatIsWrong)
{
    const auto in = [](const char *g) { return SignalFilter{true, g}; };
    const auto out = [](const char *g) { return SignalFilter{false, g}; };
    using Flags = std::vector<bool>;
    // A null error means the flags are compared; otherwise the call has to throw exactly that
    // text, and the empty flags are not read. Filters apply left to right: excluding *_time_* from
    // all five clears 3 and 4, then including fall_time_0 sets 4 again.
    const struct {
        std::optional<std::string> list;
        std::vector<SignalFilter> filters;
        Flags selected;
        const char *error;  // or nullptr
    } cases[] = {
        {std::nullopt, {}, Flags(5, true), nullptr},
        {"output, *_time_0", {}, {false, false, true, true, true}, nullptr},
        {"input_1,input_*", {}, {true, true, false, false, false}, nullptr},
        {std::nullopt, {out("*_time_*"), in("fall_time_0")}, {true, true, true, false, true}, nullptr},
        {std::nullopt, {in("output")}, {false, false, true, false, false}, nullptr},  // from none
        {"input_0", {in("output")}, {true, false, true, false, false}, nullptr},     // from --signals
        {"input_0,inptu_*", {}, {}, "--signals: 'inptu_*' matches no signal"},
        {"input_0,,output", {}, {}, "--signals: empty item in 'input_0,,output'"},
        {"input_0,", {}, {}, "--signals: empty item in 'input_0,'"},
        {" \t", {}, {}, "--signals: the list is empty (leave the option out to write every signal)"},
        {"", {}, {}, "--signals: the list is empty (leave the option out to write every signal)"},
        {std::nullopt, {out("nothing*")}, {}, "--exclude: 'nothing*' matches no signal"},
        {std::nullopt, {in("nothing*")}, {}, "--include: 'nothing*' matches no signal"},
        {"output", {out("out*")}, {}, "--include/--exclude: no signal is left to write"},
    };
    for (const auto &c : cases) {
        // The view points into the case's own string, which outlives the call. An absent list has
        // to stay absent: with no filters it selects all five signals, whereas an empty string is
        // an error.
        const std::optional<std::string_view> list = c.list ? std::optional<std::string_view>(*c.list) : std::nullopt;
        if (!c.error) {
            EXPECT_EQ(simhost::select_signals(names, list, c.filters), c.selected) << c.list.value_or("(none)");
            continue;
        }
        try {
            simhost::select_signals(names, list, c.filters);
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const SelectionError &e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(SignalSelection, ListsOfGlobsNameTheCallAndShowTheGlobPrintable)
{
    // The flags follow the order of the names, not of the globs.
    EXPECT_EQ(simhost::select_globs(names, {"output", "INPUT_?"}, "record"), (std::vector<bool>{true, true, true, false, false}));
    // No globs select nothing here, unlike the command without options, which selects everything.
    EXPECT_EQ(simhost::select_globs(names, {}, "record"), std::vector<bool>(5, false));
    try {
        simhost::select_globs(names, {"output", "in\tput"}, "write_wave");
        ADD_FAILURE();
    } catch (const SelectionError &e) {
        // The first glob matches, so the message names the second, with its tab spelled out as a
        // backslash, x09.
        EXPECT_STREQ(e.what(), "write_wave: \"in\\x09put\" matches no signal");
    }
}

}  // namespace
