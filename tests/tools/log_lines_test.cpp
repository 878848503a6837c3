// How a log is cut into the lines that the table and the support page show:
// the two views share the split, so each edge here holds for both.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "link_report.h"

namespace {

struct LogLinesCase {
    const char* name;
    std::u16string_view log;
    std::vector<std::u16string_view> lines;
};

TEST(LogLines, SplitAtEachLineFeed) {
    const LogLinesCase cases[] = {
        {"empty log", u"", {}},
        {"one line without a break", u"copy failed", {u"copy failed"}},
        {"a final break starts no line", u"copy failed\n", {u"copy failed"}},
        {"CR LF is one break", u"copy failed\r\nretry\r\n", {u"copy failed", u"retry"}},
        {"a lone CR is text", u"copy\rfailed\r", {u"copy\rfailed\r"}},
        {"only the CR next to the LF is the break's", u"copy failed\r\r\n", {u"copy failed\r"}},
        {"empty lines between breaks are kept", u"a\n\n\r\nb", {u"a", u"", u"", u"b"}},
        {"a log of breaks alone", u"\n\r\n", {u"", u""}},
    };
    for (const LogLinesCase& c : cases) {
        EXPECT_EQ(KbLinkTool::LogLines(c.log), c.lines) << c.name;
    }
}

}  // namespace
