// The support report's head (summary line, article, insights link), its tree
// of causes, and the page for a pasted link that cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "pages.h"
#include "support_report.h"
#include "support/report_records.h"

namespace KbLinkServe {
namespace {

using KbLinkDecoder::BlobRecord;
using KbLinkDecoder::DecodeFault;
using KbLinkDecoder::LinkReport;
using KbLinkDecoder::ReportRecord;

using KbLinkTest::Chain;
using KbLinkTest::Field;

// The chain runs from the reported error to its causes, so the default link reports 0x1A with 0x05
// as its cause. The other fields are the ones the tests below match on, such as language 0x0407
// for "de" and version 12.5 for the article rules.
LinkReport GermanLink(std::vector<BlobRecord> chain = {{0x1A, 0, "The disk is full.", {}},
                                                       {0x05, 0, "Access denied.", {}}}) {
    LinkReport report;
    report.records = {Field(1, "Windows"), Field(2, "64"),   Field(3, "10.0.19045"), Field(4, "0x0407"),
                      Field(5, "Studio"),  Field(8, "12.5"), Field(9, "4021"),       Chain(std::move(chain)),
                      Field(10, "7")};
    return report;
}

TEST(SupportReport, TheSummaryLineHoldsWhatTheLinkCarries) {
    const KbLinkTool::ReportStyle plain{};
    struct Case {
        const char* what;
        LinkReport report;
        std::string line;
    };
    LinkReport stored;  // a link made from a stored record: codes, no descriptions
    stored.records = {Field(1, "WinPE"), Field(2, "86"), Field(15, "0x0000002B+0x00000005"), Field(8, "13.0")};
    LinkReport bare;
    bare.records = {Field(4, "0x7777")};
    // The parts come in a fixed order: code and description, product, system, language. A part the
    // link lacks goes together with its separator, so a version without a product stands alone as
    // "13.0". Of field 15's joined codes only the first is shown, bitness 86 reads as 32-bit, and
    // a language value without a known tag gets no parentheses.
    const Case cases[] = {
        {"typical", GermanLink(),
         "0x0000001A The disk is full. · Studio 12.5 build 4021 · Windows 10.0.19045 64-bit · 0x0407 (de-DE)"},
        {"stored record", stored, "0x0000002B · 13.0 · WinPE 32-bit"},
        {"no error, unknown language", bare, "no error code · 0x7777"},
        {"nothing", LinkReport{}, "no error code"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SummaryLine(SummaryOf(c.report, plain)), c.line) << c.what;
    }
    // Text in the application's code page is read as asked.
    LinkReport western;
    // Byte E9 is é in both code pages, so only byte 80 tells them apart: the euro sign in 1252,
    // the control character U+0080 in 28591.
    western.records = {Field(5, "Caf\xE9 \x80")};
    EXPECT_EQ(SummaryOf(western, KbLinkTool::ReportStyle{1252, false}).product, "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(SummaryOf(western, KbLinkTool::ReportStyle{28591, false}).product, "Caf\xC3\xA9 \xC2\x80");
    // With the default style the test asks only that the raw byte does not come through, since E9
    // before a space is not valid UTF-8.
    EXPECT_EQ(SummaryOf(western, plain).product.find('\xE9'), std::string::npos);
}

TEST(SupportReport, TheArticleIsTheOneTheRedirectChooses) {
    const ArticleRules rules = ParseArticleRules(R"({"rules": [
  {"code": "0x0000001A", "versions": {"from": "12.0", "before": "13.0"}, "languages": ["en", "de"],
   "article": "https://kb.example.com/{lang}/disk-full-12"},
  {"code": "default", "product": 7, "article": "https://kb.example.com/"}
]})",
                                                 "articles.json");
    // Version 12.5 lies in the range from 12.0 up to but not including 13.0, and 0x0407 gives
    // "de", which passes the language list and also fills {lang}.
    const ReportArticle own = ArticleForReport(rules, GermanLink());
    EXPECT_EQ(own.address, "https://kb.example.com/de/disk-full-12");
    EXPECT_EQ(own.ruleLine, 2u);
    EXPECT_FALSE(own.defaultRule);

    // No rule names 0x2B, so the default rule answers; it also asks for product 7, which this link
    // carries in field 10.
    const ReportArticle fallback = ArticleForReport(rules, GermanLink({{0x2B, 0, "", {}}}));
    EXPECT_EQ(fallback.address, "https://kb.example.com/");
    EXPECT_EQ(fallback.ruleLine, 4u);
    EXPECT_TRUE(fallback.defaultRule);

    // The address is optional and stays empty in two cases: an empty link does not meet the
    // default rule's product condition, and an empty rule set has nothing to match.
    EXPECT_FALSE(ArticleForReport(rules, LinkReport{}).address);
    EXPECT_FALSE(ArticleForReport(ArticleRules{}, GermanLink()).address);
}

TEST(SupportReport, EachFaultIsSaidInPlainWords) {
    // Several decoder faults share one problem: the last four rows all become UnknownForm. The
    // words are only fragments of the sentence, and "cut short" also occurs in the text for
    // Changed, so the check on ProblemOf is what keeps those two apart.
    const struct {
        DecodeFault fault;
        PastedLinkProblem problem;
        const char* words;
    } cases[] = {
        {DecodeFault::Truncated, PastedLinkProblem::CutShort, "cut short"},
        {DecodeFault::DigestMismatch, PastedLinkProblem::Changed, "changed or cut short"},
        {DecodeFault::WrongBaseUrl, PastedLinkProblem::OtherService, "another service's address"},
        {DecodeFault::WrongKey, PastedLinkProblem::OtherKey, "another key"},
        {DecodeFault::NotBase64Url, PastedLinkProblem::StrayCharacters, "characters a link never has"},
        {DecodeFault::NotALink, PastedLinkProblem::NoLinkAtAll, "not a link"},
        {DecodeFault::MalformedBlob, PastedLinkProblem::UnknownForm, "not in a form"},
        {DecodeFault::MalformedValue, PastedLinkProblem::UnknownForm, "not in a form"},
        {DecodeFault::Ambiguous, PastedLinkProblem::UnknownForm, "not in a form"},
        {DecodeFault::UnknownOrder, PastedLinkProblem::UnknownForm, "not in a form"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProblemOf(c.fault), c.problem) << KbLinkDecoder::FaultName(c.fault);
        const std::string words = ProblemWords(c.problem, "https://kb.example.com/errorcode/");
        EXPECT_NE(words.find(c.words), std::string::npos) << words;
    }
    // For these two problems the text must also quote the address a proper link starts with, so
    // the reader can compare it with what was pasted.
    for (const PastedLinkProblem naming : {PastedLinkProblem::OtherService, PastedLinkProblem::NoLinkAtAll}) {
        EXPECT_NE(ProblemWords(naming, "https://kb.example.com/errorcode/").find("https://kb.example.com/errorcode/"),
                  std::string::npos);
    }
}

TEST(SupportReport, TheCutLinkPageKeepsThePastedTextEscaped) {
    // The pasted text tries to close the textarea it is shown in and to start a script of its own.
    const std::string pasted = "https://kb.example.com/errorcode/AAAA</textarea><script>x()</script>";
    const std::string page =
        SupportFaultPage(DecodeFault::Truncated, "the token's length", pasted, 1252, "https://kb.example.com/errorcode/");
    // An HTML parser drops one newline directly after an opening textarea tag, so the page writes
    // one of its own before the pasted text.
    EXPECT_NE(page.find("required>\nhttps://kb.example.com/errorcode/AAAA&lt;/textarea&gt;&lt;script&gt;x()"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("cut short"), std::string::npos);
    EXPECT_NE(page.find("<code>truncated</code>"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"1252\" selected>"), std::string::npos);  // the code page stays chosen
    const std::string form = SupportFormPage();
    const std::size_t selected = form.find(" selected>");
    // The text before " selected>" in this option is 16 characters long, so the first selected
    // option must be the one with the empty value. If that option were missing, npos + 16 would
    // wrap to 15 and not equal an npos in selected. The next check rules out a second selected
    // option.
    EXPECT_EQ(form.find("<option value=\"\" selected>") + 16, selected) << form;
    EXPECT_EQ(form.find(" selected>", selected + 1), std::string::npos) << form;
}

// The nesting of <ol class="causes"> as the page writes it: the depth of each
// record's heading.
std::vector<int> HeadingDepths(const std::string& page) {
    std::vector<int> depths;
    int depth = 0;
    for (std::size_t at = 0; at < page.size(); ++at) {
        // Only lists with this class add a level, but each closing tag takes one away, so the
        // depth holds only while the page has no other ordered lists.
        if (page.compare(at, 19, "<ol class=\"causes\">") == 0) {
            ++depth;
        } else if (page.compare(at, 5, "</ol>") == 0) {
            --depth;
        } else if (page.compare(at, 4, "<h3>") == 0) {
            depths.push_back(depth);
        }
    }
    EXPECT_EQ(depth, 0) << "lists left open";
    return depths;
}

// What the report says of the link's own visits, and whether it links to the
// insights, by what the store found (or that there is none).
TEST(SupportReport, TheLinksVisitsAndTheInsightsLinkFollowTheStore) {
    const std::string insights = "<a href=\"/support/insights/code?code=0x0000001A\">";
    // The two flags say whether visits are kept at all and whether the store answered; then come
    // the count and the first and last hour in Unix seconds. For example, 1798207200 is
    // 2026-12-25T14:00:00Z, and 1798095600 is 31 hours earlier. The insights link depends on the
    // first flag alone, so it stays when the store does not answer.
    const struct {
        const char* what;
        ReportVisits visits;
        bool linked;
        std::string says;
    } cases[] = {
        {"--store none", {false, false, 0, 0, 0}, false, "this service keeps no visits (<code>--store none</code>)"},
        {"the store does not answer", {true, false, 0, 0, 0}, true, "This link's visits: the store does not answer now"},
        {"not seen", {true, true, 0, 0, 0}, true, "in the last two days (UTC today and yesterday): none. Older visits"},
        {"seen once", {true, true, 1, 1798207200, 1798207200}, true,
         ": 1 visit, the first in the hour from 2026-12-25T14:00:00Z, the last in the hour from 2026-12-25T14:00:00Z."},
        {"seen on both days", {true, true, 5, 1798095600, 1798207200}, true,
         ": 5 visits, the first in the hour from 2026-12-24T07:00:00Z, the last in the hour from "
         "2026-12-25T14:00:00Z. Older visits cannot be matched to a link: the keys that would match them are "
         "deleted after 48 hours."},
    };
    for (const auto& c : cases) {
        ReportView view;
        view.visits = c.visits;
        const std::string page = SupportReportPage(GermanLink(), view);
        // Comparing two booleans also makes the test fail when the link appears where it should
        // not.
        EXPECT_EQ(page.find(insights) != std::string::npos, c.linked) << c.what;
        EXPECT_NE(page.find(c.says), std::string::npos) << c.what << "\n" << page;
    }
}

TEST(SupportReport, TheChainIsATreeOfCauses) {
    const ArticleRules rules = ParseArticleRules(R"({"0x0000001A": "https://kb.example.com/a?x=1&y=2"})", "a");
    ReportView view;
    // The view holds only a pointer, so the rules must live until the last page is made from it.
    view.rules = &rules;
    // The quotes would end the value attribute of the hidden field if they were not escaped.
    view.pasted = "pasted \"text\"";
    view.visits.kept = true;
    const std::string page = SupportReportPage(GermanLink(), view);
    EXPECT_EQ(HeadingDepths(page), (std::vector<int>{1, 2}));
    EXPECT_NE(page.find("<p class=\"summary\">0x0000001A The disk is full. · Studio 12.5 build 4021"),
              std::string::npos);
    EXPECT_NE(page.find("<a href=\"https://kb.example.com/a?x=1&amp;y=2\">"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"/support/insights/code?code=0x0000001A\">"), std::string::npos);
    EXPECT_NE(page.find("<input type=\"hidden\" name=\"link\" value=\"pasted &quot;text&quot;\">"),
              std::string::npos);

    // A long chain stops going in at six steps; the rest follow at that depth.
    std::vector<BlobRecord> chain;
    // Nine records give depths 1 to 6, and then the seventh to ninth stay at 6. The codes 1 to 9
    // match no rule, which brings out "Article: none", and the markup in each description must
    // arrive escaped.
    for (std::uint32_t code = 1; code <= 9; ++code) {
        chain.push_back({code, 0, "<b>cause</b>", {}});
    }
    const std::string deep = SupportReportPage(GermanLink(chain), view);
    EXPECT_EQ(HeadingDepths(deep), (std::vector<int>{1, 2, 3, 4, 5, 6, 6, 6, 6}));
    EXPECT_EQ(deep.find("<b>"), std::string::npos);
    EXPECT_NE(deep.find("Article: none"), std::string::npos);
}

TEST(SupportReport, TheCodePageFieldTakesTheTwoItKnows) {
    // The field is matched as exact text and not parsed as a number, so a leading zero or a
    // trailing space gives 0, the same as an empty field.
    const struct {
        const char* field;
        unsigned codePage;
    } cases[] = {{"1252", 1252}, {"28591", 28591}, {"", 0}, {"1251", 0}, {"01252", 0}, {"1252 ", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CodePageOfField(c.field), c.codePage) << c.field;
    }
}

}  // namespace
}  // namespace KbLinkServe
