#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "suggestion.h"

namespace {

using KbLinkTool::EditDistance;
using KbLinkTool::NearestName;

// The classic pairs, whose distances are known from outside this code; "ca"
// to "abc" is 3 in the optimal-string-alignment form (2 in the unrestricted
// one), as no substring is edited twice.
TEST(EditDistance, CountsInsertionsDeletionsSubstitutionsAndSwaps) {
    const struct {
        const char* a;
        const char* b;
        std::size_t distance;
    } cases[] = {
        {"", "", 0},           {"", "abc", 3},       {"abc", "", 3},         {"decode", "decode", 0},
        {"kitten", "sitting", 3}, {"flaw", "lawn", 2}, {"ab", "ba", 1},      {"mahcine", "machine", 1},
        {"ca", "abc", 3},      {"decod", "decode", 1}, {"from_raw", "from-raw", 1}, {"abcdef", "badcfe", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(NearestName, SuggestsOnlyANameWithinAThirdOfTheWordsLength) {
    const std::vector<std::string> commands{"link", "capture", "from-raw", "decode", "machine", "serve", "help"};
    const std::vector<std::string> options{"--help", "--base-url", "--keys", "--key", "--codepage", "--json", "-o"};
    const struct {
        const char* typed;
        const std::vector<std::string>& names;
        std::optional<std::string> nearest;
    } cases[] = {
        {"decod", commands, "decode"},
        {"lnk", commands, "link"},
        {"serv", commands, "serve"},
        {"captrue", commands, "capture"},
        {"fromraw", commands, "from-raw"},
        {"dcd", commands, std::nullopt},         // two edits in three characters
        {"frobnicate", commands, std::nullopt},
        {"", commands, std::nullopt},
        {"--kye", options, "--key"},             // a swap, and --key before --keys
        {"--keyss", options, "--keys"},
        {"--cdoepage", options, "--codepage"},
        {"--base_url", options, "--base-url"},
        {"-x", options, std::nullopt},           // one letter for another is no slip
        {"--jsn", options, "--json"},
        {"--jason", options, "--json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NearestName(c.typed, c.names), c.nearest) << c.typed;
    }
}

}  // namespace
