// The facts the pages take from a decoded link.
#include <gtest/gtest.h>

#include "link_facts.h"
#include "support/report_records.h"

namespace KbLinkServe {
namespace {

using KbLinkDecoder::BlobRecord;
using KbLinkDecoder::LinkReport;
using KbLinkDecoder::ReportRecord;

using KbLinkTest::Chain;
using KbLinkTest::Field;

// The order of the records matters to the callers: index 4 is field 8, the version, which a later
// test overwrites in place. The chain starts with 0x1A, so that is the head code and its text the
// description, not those of the inner 0x05.
LinkReport GermanLink() {
    LinkReport report;
    report.records = {Field(1, "Windows"),        Field(2, "64"),  Field(4, "0x0407"),
                      Field(5, "Example Writer"), Field(8, "12.5"), Field(9, "3001"),
                      Chain({{0x1A, 0, "The disk is full.", {}}, {0x05, 0, "Access denied.", {}}}),
                      Field(10, "7")};
    return report;
}

TEST(LinkFacts, ATypicalLinkGivesEveryFact) {
    // "en" has no weight and so counts as 1, which puts it before "fr" at 0.5 although it is
    // listed second.
    const LinkFacts facts = LinkFactsOf(GermanLink(), "fr;q=0.5, en");
    EXPECT_EQ(facts.headCode, 0x1Au);
    // Stops the test when the version is absent, since the next lines read through the optional.
    ASSERT_TRUE(facts.productVersion);
    EXPECT_EQ(facts.productVersion->major, 12u);
    EXPECT_EQ(facts.productVersion->minor, 5u);
    EXPECT_EQ(facts.productNumber, 7u);
    EXPECT_EQ(facts.osName, "Windows");
    EXPECT_EQ(facts.uiLanguage, "de-DE");
    EXPECT_EQ(facts.acceptLanguage, (std::vector<std::string>{"en", "fr"}));

    const ErrorOrigin origin = ErrorOriginOf(GermanLink());
    EXPECT_EQ(origin.product, "Example Writer");
    EXPECT_EQ(origin.version, "12.5");
    EXPECT_EQ(origin.code, 0x1Au);
    EXPECT_EQ(origin.description, "The disk is full.");
}

// A German link for the disk-full code from 12.5 goes to the German article of
// the 12.x rule, one from 13.0 to the 13 rule's.
TEST(LinkFacts, TheLinkFindsItsArticleAndItsPageLanguage) {
    // The two version ranges meet at 13.0, which "before" leaves out and "from" takes in, so one
    // rule fits at a time. With no Accept-Language the {lang} part can come only from the link's
    // own de-DE, shortened to "de".
    const ArticleRules rules = ParseArticleRules(R"({"rules": [
      {"code": "0x0000001A", "versions": {"from": "12.0", "before": "13.0"}, "languages": ["en", "de"],
       "article": "https://kb.example.com/{lang}/disk-full-12"},
      {"code": "0x0000001A", "versions": {"from": "13.0"}, "article": "https://kb.example.com/disk-full-13"}]})",
                                                 "articles.json");
    LinkReport report = GermanLink();
    EXPECT_EQ(FindArticle(rules, LinkFactsOf(report, "")), "https://kb.example.com/de/disk-full-12");
    const LinkFacts facts = LinkFactsOf(report, "");
    EXPECT_EQ(ChoosePageLanguage(facts.uiLanguage, facts.acceptLanguage), PageLanguage::German);

    // Replaces field 8 by its position in GermanLink; a record added before it there would make
    // this overwrite another one.
    report.records[4] = Field(8, "13.0");
    EXPECT_EQ(FindArticle(rules, LinkFactsOf(report, "")), "https://kb.example.com/disk-full-13");
}

TEST(LinkFacts, AStoredRecordsCodesGiveTheHeadCode) {
    LinkReport report;
    // Field 15 joins several codes with "+", and the first is the head code.
    report.records = {Field(15, "0x0000002B+0x0000001A"), Field(18, "Log")};
    EXPECT_EQ(HeadErrorCode(report), 0x2Bu);
    report.records.insert(report.records.begin(), Chain({{0x77, 0, "", {}}}));
    EXPECT_EQ(HeadErrorCode(report), 0x77u);  // the chain, when there is one
}

TEST(LinkFacts, ValuesOfAnotherFormCountAsAbsent) {
    LinkReport report;
    // Each value just misses its form: three hex digits for the language, a letter in the version,
    // a sign on the number, a code without 0x, and an underscore in the header's tag. Field 1 is
    // left out altogether, so the system name is absent too.
    report.records = {Field(4, "0x407"), Field(8, "12.x"), Field(10, "-1"), Field(15, "2B")};
    const LinkFacts facts = LinkFactsOf(report, "de_DE");
    EXPECT_FALSE(facts.headCode);
    EXPECT_FALSE(facts.productVersion);
    EXPECT_FALSE(facts.productNumber);
    EXPECT_FALSE(facts.osName);
    EXPECT_FALSE(facts.uiLanguage);
    EXPECT_TRUE(facts.acceptLanguage.empty());
    EXPECT_EQ(HeadErrorCode(LinkReport{}), std::nullopt);
}

TEST(LinkFacts, TheProductNameIsShownAsText) {
    LinkReport report;
    // In UTF-8 the letter would be the bytes C3 A9, so an E9 byte in the result would mean the
    // text was passed on unconverted. What takes its place is left open; the ASCII part has to
    // survive.
    report.records = {Field(5, "Caf\xE9 Writer")};  // Windows-1252, not UTF-8
    const std::string product = ErrorOriginOf(report).product;
    EXPECT_EQ(product.find('\xE9'), std::string::npos) << product;
    EXPECT_NE(product.find("Caf"), std::string::npos);
}

}  // namespace
}  // namespace KbLinkServe
