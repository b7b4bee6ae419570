// The did-you-mean of messages: the nearest name, or none.
#include <gtest/gtest.h>

#include "common/suggest.h"

namespace {

using simhost::nearest_name;

TEST(NearestName, SuggestsAMisspellingAndNothingFarOrMerelyRenumbered)
{
    const std::vector<std::string_view> names = {"input_0", "input_1", "input_10", "output", "rise_time_0"};
    const struct {
        const char *given, *expected;
    } cases[] = {
        {"iput_0", "input_0"},        // a letter left out
        {"input_o", "input_0"},       // a letter for a digit
        {"ouptut", "output"},         // two letters swapped
        {"outp", "output"},           // a prefix
        {"input_9", ""},              // a sibling that does not exist, not a misspelling
        {"input_11", ""},             // the same, longer
        {"banana", ""},               // nothing near
        {"", ""},                     // nothing given
        {"rise_time_0xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", ""},  // far longer than any
    };
    for (const auto &c : cases)
        EXPECT_EQ(nearest_name(c.given, names), c.expected) << c.given;
    EXPECT_EQ(nearest_name("x", {}), "");
    EXPECT_EQ(simhost::edit_distance("kitten", "sitting"), 3u);
}

}  // namespace
