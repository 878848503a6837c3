// The user's pages: the language chosen, the texts of each translation, the
// operator's next step and the escaping of everything the link brings.
#include <gtest/gtest.h>

#include <set>

#include "language_tags.h"
#include "user_pages.h"

namespace KbLinkServe {
namespace {

// The loops below run over this list, and the count of 12 distinct titles rests on its six
// entries; a new translation has to be added here and there.
const PageLanguage AllLanguages[] = {PageLanguage::English,  PageLanguage::German,   PageLanguage::French,
                                     PageLanguage::Spanish,  PageLanguage::Japanese, PageLanguage::SimplifiedChinese};

// The name, the home address and the contact address, in that order.
const SiteLinks Site{"Example Support", "https://kb.example.com/", "https://support.example.com/ask"};

TEST(UserPages, LanguageFromKeyFourThenAcceptLanguageThenEnglish) {
    // A null keyFour stands for a link without key 4. A language without a translation falls
    // through to the header, where the highest q that has one wins: for "ko, fr-CA;q=0.7,
    // de;q=0.6" Korean is passed over and French beats German. A q of 0 rules a language out, "*"
    // picks none, and after zh-TW a plain "zh" is passed over in favour of Japanese.
    const struct {
        const char* keyFour;
        const char* acceptLanguage;
        PageLanguage chosen;
    } cases[] = {
        {"0x0407", "", PageLanguage::German},
        {"0x0C07", "en", PageLanguage::German},  // de-AT, and key 4 comes first
        {"0x040C", "de", PageLanguage::French},
        {"0x0C0A", "", PageLanguage::Spanish},
        {"0x080A", "", PageLanguage::Spanish},  // es-MX
        {"0x0411", "", PageLanguage::Japanese},
        {"0x0804", "", PageLanguage::SimplifiedChinese},
        {"0x1004", "", PageLanguage::SimplifiedChinese},  // zh-SG
        {"0x0004", "", PageLanguage::SimplifiedChinese},  // zh-Hans
        {"0x0404", "", PageLanguage::English},            // zh-TW: not given Simplified Chinese
        {"0x0404", "zh-TW, zh;q=0.8, ja;q=0.5", PageLanguage::Japanese},
        {"0x0412", "ko, fr-CA;q=0.7, de;q=0.6", PageLanguage::French},  // Korean: no translation
        {"0x0412", "zh-Hans-CN", PageLanguage::SimplifiedChinese},
        {nullptr, "es-419, en;q=0.1", PageLanguage::Spanish},
        {nullptr, "de;q=0, fr;q=0.5", PageLanguage::French},
        {nullptr, "*", PageLanguage::English},
        {nullptr, "pt-BR", PageLanguage::English},
        {nullptr, "", PageLanguage::English},
        {"0x0000", "ja", PageLanguage::Japanese},  // key 4 names no language
    };
    for (const auto& c : cases) {
        // Both branches need the same type, so the missing key is spelled out as an empty
        // optional.
        const std::optional<std::string> tag =
            c.keyFour ? LanguageTagOfKeyText(c.keyFour) : std::optional<std::string>();
        EXPECT_EQ(ChoosePageLanguage(tag, AcceptLanguageRanges(c.acceptLanguage)), c.chosen)
            << (c.keyFour ? c.keyFour : "-") << " / " << c.acceptLanguage;
    }
}

TEST(UserPages, EachTranslationHasItsOwnTextsAndLangAttribute) {
    const ErrorOrigin origin{"Example Writer", "12.5", 0x1A, "The disk is full."};
    // A set keeps equal texts once. Six languages with two kinds of page give 12 titles, so one
    // title used twice leaves fewer than 12.
    std::set<std::string> titles;
    std::set<std::string> leads;
    for (PageLanguage language : AllLanguages) {
        const std::string tag = PageLanguageTag(language);
        for (const UserPage& page : {NoArticleUserPage(language, origin, Site), DamagedLinkUserPage(language, Site)}) {
            EXPECT_EQ(page.language, language);
            // Searching backwards from position 0 can match only at the start, so this asks that
            // the body begins with the div.
            EXPECT_EQ(page.bodyHtml.rfind("<div lang=\"" + tag + "\">\n", 0), 0u) << page.bodyHtml;
            EXPECT_NE(page.bodyHtml.find("<a href=\"https://kb.example.com/\">"), std::string::npos) << tag;
            EXPECT_NE(page.bodyHtml.find("<a href=\"https://support.example.com/ask\">"), std::string::npos) << tag;
            EXPECT_NE(page.bodyHtml.find("Example Support"), std::string::npos) << tag;
            titles.insert(page.title);
            leads.insert(page.bodyHtml.substr(0, page.bodyHtml.find("</p>")));
        }
        // Only this page gets the origin; the page for a damaged link is built without one, so
        // code, product and description are checked here alone.
        const std::string noArticle = NoArticleUserPage(language, origin, Site).bodyHtml;
        EXPECT_NE(noArticle.find("<code>0x0000001A</code>"), std::string::npos) << tag;
        EXPECT_NE(noArticle.find("Example Writer 12.5"), std::string::npos) << tag;
        EXPECT_NE(noArticle.find("The disk is full."), std::string::npos) << tag;
    }
    // A translation left in English, or one language's text under another's tag, shows up here.
    EXPECT_EQ(titles.size(), 12u);
    EXPECT_EQ(leads.size(), 12u);
    EXPECT_EQ(std::string(PageLanguageTag(PageLanguage::German)), "de");
    EXPECT_EQ(std::string(PageLanguageTag(PageLanguage::SimplifiedChinese)), "zh-Hans");
    // Distinct titles alone would not notice two translations that had changed places, so one
    // title is tied to its language.
    EXPECT_EQ(NoArticleUserPage(PageLanguage::German, origin, Site).title, "Kein Artikel zu diesem Fehler");
}

TEST(UserPages, TheWholePageCarriesItsLanguage) {
    for (PageLanguage language : AllLanguages) {
        const UserPage page = DamagedLinkUserPage(language, Site);
        const std::string document = UserPageDocument(page);
        const std::string tag = PageLanguageTag(language);
        EXPECT_NE(document.find("<html lang=\"" + tag + "\">"), std::string::npos) << document;
        // This works in both directions: the English page must have the attribute, and the others
        // must not have it anywhere, neither on the root element nor in the body.
        EXPECT_EQ(document.find("lang=\"en\"") != std::string::npos, language == PageLanguage::English) << document;
        EXPECT_NE(document.find("<title>" + page.title + "</title>"), std::string::npos) << document;
        EXPECT_NE(document.find(page.bodyHtml), std::string::npos);
    }
}

TEST(UserPages, WhatTheLinkLacksIsLeftOut) {
    // An empty origin has neither a product nor a code, so both sentences must go as a whole.
    const std::string bare = NoArticleUserPage(PageLanguage::English, {}, Site).bodyHtml;
    EXPECT_EQ(bare.find("Error code"), std::string::npos);
    EXPECT_EQ(bare.find("came from"), std::string::npos);
    const std::string noVersion =
        NoArticleUserPage(PageLanguage::English, {"Example Writer", "", 0, ""}, Site).bodyHtml;
    // The full stop follows the name directly, so an empty version leaves no stray space behind.
    EXPECT_NE(noVersion.find("The error came from Example Writer.</p>"), std::string::npos) << noVersion;
    EXPECT_EQ(noVersion.find("Error code"), std::string::npos);  // code 0 is no error
}

TEST(UserPages, NextStepShowsOnlyUsableAddresses) {
    const struct {
        SiteLinks site;
        bool home;
        bool contact;
    } cases[] = {
        {{"", "https://kb.example.com/", ""}, true, false},
        {{"", "", "mailto:help@example.com"}, false, true},
        {{"", "javascript:alert(1)", "javascript:alert(1)"}, false, false},
        {{"", "mailto:help@example.com", "ftp://example.com/"}, false, false},  // the home is a web page
        {{"", "https://kb.example.com/ x", "mailto:"}, false, false},
        {{"", "https://", "http:///ask"}, false, false},
        {{"", "", ""}, false, false},
    };
    for (const auto& c : cases) {
        const std::string body = DamagedLinkUserPage(PageLanguage::English, c.site).bodyHtml;
        EXPECT_EQ(body.find("Search the knowledge base") != std::string::npos, c.home) << body;
        EXPECT_EQ(body.find("Ask for help") != std::string::npos, c.contact) << body;
        // The heading appears only when at least one of the two links follows it.
        EXPECT_EQ(body.find("<h2>") != std::string::npos, c.home || c.contact) << body;
        // A rejected address must not show up as plain text either.
        EXPECT_EQ(body.find("javascript:"), std::string::npos) << body;
    }
}

TEST(UserPages, EverythingFromTheLinkAndTheOperatorIsEscaped) {
    // The product name contains {version}, which looks like a placeholder in a text to be filled
    // in. It must come out unchanged, so filling in one value must not replace anything inside
    // another. The quote in the version tries to end an attribute and add a new one.
    const ErrorOrigin origin{"<script>alert(1)</script> {version}", "1.0\" onmouseover=\"x", 0x1A,
                             "a < b & c > d"};
    const SiteLinks site{"A&B <i>", "https://kb.example.com/?a=1&b=\"2\"", ""};
    // Each translation has its own texts, so each one is checked for escaping.
    for (PageLanguage language : AllLanguages) {
        const std::string body = NoArticleUserPage(language, origin, site).bodyHtml;
        EXPECT_EQ(body.find("<script"), std::string::npos) << body;
        EXPECT_EQ(body.find("<i>"), std::string::npos) << body;
        EXPECT_EQ(body.find("\" onmouseover"), std::string::npos) << body;
        EXPECT_NE(body.find("&lt;script&gt;alert(1)&lt;/script&gt; {version}"), std::string::npos) << body;
        EXPECT_NE(body.find("a &lt; b &amp; c &gt; d"), std::string::npos) << body;
        EXPECT_NE(body.find("A&amp;B &lt;i&gt;"), std::string::npos) << body;
        // In an attribute value the quotes have to be escaped as well as the ampersand.
        EXPECT_NE(body.find("href=\"https://kb.example.com/?a=1&amp;b=&quot;2&quot;\""), std::string::npos) << body;
    }
}

}  // namespace
}  // namespace KbLinkServe
