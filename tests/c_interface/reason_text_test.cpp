// The reason a refusal leaves: opened with the function's name once the first
// text is appended, and otherwise left empty, so that a call that succeeds
// never writes the name at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "reason_text.h"

namespace {

using KbLinkC::ReasonText;

TEST(CReasonText, TheFunctionsNameOpensTheFirstTextAppended) {
    const struct {
        const char* name;
        std::function<void(ReasonText&)> append;
        const char* expected;
    } cases[] = {
        {"nothing", [](ReasonText&) {}, ""},
        {"an empty text", [](ReasonText& why) { why.Append(""); }, ""},
        {"an empty text, then one", [](ReasonText& why) { why.Append("").Append("x"); }, "f: x"},
        {"two texts", [](ReasonText& why) { why.Append("a").Append("b"); }, "f: ab"},
        {"a number", [](ReasonText& why) { why.AppendNumber(0); }, "f: 0"},
        {"cleared before a text", [](ReasonText& why) { why.Clear(); why.Append("x"); }, "x"},
        {"started again", [](ReasonText& why) { why.Append("a"); why.Start("g"); why.Append("b"); }, "g: b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReasonText why;
        why.Append("left over");
        why.Start("f");
        c.append(why);
        EXPECT_EQ(std::string(why.Text()), c.expected);
        EXPECT_EQ(why.Length(), std::string(c.expected).size());
        EXPECT_EQ(why.Empty(), std::string(c.expected).empty());
    }
}

// The name counts toward the room like any text: a long reason is cut at the
// same place whether the name was appended first or opens it.
TEST(CReasonText, ALongReasonIsCutWithTheNameInside) {
    const std::string longText(2 * ReasonText::kCapacity, 'x');
    ReasonText opened;
    opened.Start("function");
    opened.Append(longText);
    ReasonText appended;
    appended.Append("function: ").Append(longText);
    EXPECT_EQ(std::string(opened.Text()), std::string(appended.Text()));
    EXPECT_EQ(opened.Length(), ReasonText::kCapacity - 1);
    EXPECT_EQ(std::string(opened.Text()).rfind("function: x", 0), 0u);
}

}  // namespace
