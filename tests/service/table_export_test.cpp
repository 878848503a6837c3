// Tables as HTML, CSV and JSON; the downloads are also read back by Python's
// csv and json modules in page_samples_check.py.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

#include "table_export.h"

namespace KbLinkServe {
namespace {

TEST(TableExport, NumbersAreWrittenOneWay) {
    // Values are rounded to at most four decimals and lose their trailing zeros: 2.0 / 3 becomes
    // 0.6667, 0.1 + 0.2 becomes 0.3 and 0.00004 becomes 0. Large values get no exponent, negative
    // zero loses its sign, and NaN and infinity become empty text.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},          {-0.0, "0"},       {12, "12"},       {12.5, "12.5"},          {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.3333"}, {2.0 / 3, "0.6667"}, {-1.25, "-1.25"}, {10000000, "10000000"}, {0.00004, "0"},
        {123456789012.5, "123456789012.5"}, {std::nan(""), ""}, {INFINITY, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberText(c.value), c.text) << c.value;
    }
}

Table Sample() {
    Table table;
    table.columns = {"code", "visits", "share", "note"};
    // The rows cover the hard cases: a quote, comma and newline in one cell, text that starts like
    // a formula, and a share that is not a number. The integer -3 and the text "-1+1" both start
    // with a minus.
    table.rows = {
        {std::string("0x0000001A"), std::int64_t{120}, 0.6, std::string("plain")},
        {std::string("0x0000002B"), std::int64_t{-3}, 1.0 / 3, std::string("a, \"quoted\"\nline")},
        {std::string("=HYPERLINK(\"x\")"), std::int64_t{0}, std::nan(""), std::string("-1+1")},
    };
    // One entry per row, in the same order; an empty one means that the row has no link.
    table.rowLinks = {"/code/0x0000001A", "", "/code/?a&b"};
    return table;
}

TEST(TableExport, CsvQuotesAsRfc4180AndDisarmsFormulas) {
    // The apostrophe goes before text that starts like a formula, but not before the number -3.
    // Records end in CRLF, while the newline inside a quoted cell stays as it is, and NaN leaves
    // an empty field.
    EXPECT_EQ(TableCsv(Sample()),
              "code,visits,share,note\r\n"
              "0x0000001A,120,0.6,plain\r\n"
              "0x0000002B,-3,0.3333,\"a, \"\"quoted\"\"\nline\"\r\n"
              "\"'=HYPERLINK(\"\"x\"\")\",0,,'-1+1\r\n");
    // A table without rows still writes its header.
    EXPECT_EQ(TableCsv(Table{{"only"}, {}, {}}), "only\r\n");
}

TEST(TableExport, JsonHoldsTheSameNumbers) {
    const nlohmann::json document = nlohmann::json::parse(TableJson(Sample()));
    EXPECT_EQ(document["columns"], nlohmann::json({"code", "visits", "share", "note"}));
    ASSERT_EQ(document["rows"].size(), 3u);
    EXPECT_EQ(document["rows"][0], nlohmann::json({"0x0000001A", 120, 0.6, "plain"}));
    // The value is rounded to four decimals here too, so it equals 0.3333 and not 1.0 / 3.
    EXPECT_EQ(document["rows"][1][2], 0.3333);
    // JSON has no NaN, so the cell becomes null.
    EXPECT_TRUE(document["rows"][2][2].is_null());
    EXPECT_EQ(document["rows"][2][0], "=HYPERLINK(\"x\")");  // JSON is not opened by a spreadsheet

    // JSON text must be UTF-8, so the lone byte E9 is replaced by U+FFFD, which is EF BF BD.
    Table bytes{{"label"}, {{std::string("caf\xE9")}}, {}};  // Latin-1, not UTF-8
    EXPECT_EQ(nlohmann::json::parse(TableJson(bytes))["rows"][0][0], "caf\xEF\xBF\xBD");
}

TEST(TableExport, HtmlEscapesAndLinksTheFirstCell) {
    const std::string html = TableHtml(Sample(), "Top <codes>");
    EXPECT_NE(html.find("<caption>Top &lt;codes&gt;</caption>"), std::string::npos);
    EXPECT_NE(html.find("<th scope=\"col\">visits</th>"), std::string::npos);
    EXPECT_NE(html.find("<td><a href=\"/code/0x0000001A\">0x0000001A</a></td><td class=\"number\">120</td>"
                        "<td class=\"number\">0.6</td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<td>0x0000002B</td>"), std::string::npos);  // no link for this row
    // The address is escaped as well as the text, and no apostrophe is added in HTML.
    EXPECT_NE(html.find("<a href=\"/code/?a&amp;b\">=HYPERLINK(&quot;x&quot;)</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("a, &quot;quoted&quot;\nline"), std::string::npos);
}

TEST(TableExport, ValuesTableKeepsLabelsValuesAndLinks) {
    // The third part of each item goes to rowLinks and not into a column, so the CSV does not show
    // it.
    const Table table = ValuesTable("code", "visits", {{"0x0000001A", 12, "/a"}, {"0x0000002B", 0.5, ""}});
    EXPECT_EQ(table.columns, (std::vector<std::string>{"code", "visits"}));
    EXPECT_EQ(TableCsv(table), "code,visits\r\n0x0000001A,12\r\n0x0000002B,0.5\r\n");
    EXPECT_EQ(table.rowLinks, (std::vector<std::string>{"/a", ""}));
}

}  // namespace
}  // namespace KbLinkServe
