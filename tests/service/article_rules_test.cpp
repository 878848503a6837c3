// The article file's rules: both forms, the most specific rule, {lang}, and
// the files refused with their line.
#include <gtest/gtest.h>

#include "article_rules.h"
#include "language_tags.h"
#include "service_config.h"

namespace KbLinkServe {
namespace {

// These two have to match the codes spelled out in the rule texts: 0x1A is "0x0000001A" there, and
// 0x2B is "0x0000002B".
constexpr std::uint32_t DiskFull = 0x1A;
constexpr std::uint32_t Quota = 0x2B;

// The example an operator starts from.
const char* const ExampleRules = R"({"rules": [
  {"code": "0x0000001A", "versions": {"from": "12.0", "before": "13.0"}, "languages": ["en", "de"],
   "article": "https://kb.example.com/{lang}/disk-full-12"},
  {"code": "0x0000001A", "versions": {"from": "13.0"}, "article": "https://kb.example.com/disk-full-13"},
  {"code": "0x0000002B", "product": 7, "os": "Windows", "article": "https://kb.example.com/quota"},
  {"code": "default", "article": "https://kb.example.com/"}
]})";

// One rule per condition, so that each step of the order decides a case.
const char* const LayeredRules = R"({"rules": [
  {"code": "0x0000001A", "article": "https://kb.example.com/a"},
  {"code": "0x0000001A", "product": 7, "article": "https://kb.example.com/b"},
  {"code": "0x0000001A", "versions": {"from": "12.0"}, "article": "https://kb.example.com/c"},
  {"code": "0x0000001A", "versions": {"from": "12.0", "before": "13.0"}, "article": "https://kb.example.com/d"},
  {"code": "0x0000001A", "versions": {"from": "12.0", "before": "13.0"}, "os": "Windows",
   "article": "https://kb.example.com/e"},
  {"code": "0x0000001A", "product": 7, "versions": {"from": "12.0"}, "article": "https://kb.example.com/f"},
  {"code": "default", "product": 7, "article": "https://kb.example.com/g"}
]})";

// The default stands between the two codes on purpose of the order test: sorted by name it would
// come last, so finding it second shows that the file's order is kept.
const char* const FlatRules = R"({
  "0x0000001A": "https://kb.example.com/disk-full",
  "default": "https://kb.example.com/",
  "0x0000002B": "https://kb.example.com/quota"
})";

// A link's facts as the cases write them: key 4's text and the Accept-Language header.
struct Link {
    // The defaults let a case name just its leading facts: {DiskFull, "12.5"} is a link with a
    // code and a version and nothing else. The constructor is not explicit, so such a braced list
    // can stand directly in the table. An empty {} for the product or the OS means that the link
    // does not carry it.
    Link(std::optional<std::uint32_t> code = {}, const char* version = nullptr, std::optional<std::uint32_t> product = {},
         const char* os = nullptr, const char* keyFour = nullptr, const char* acceptLanguage = "")
        : code(code), version(version), product(product), os(os), keyFour(keyFour), acceptLanguage(acceptLanguage) {}

    // Empty means the link has no code, which is a different input from code 0, though both end at
    // the default rule.
    std::optional<std::uint32_t> code;
    // Null stands for a link without a version, not for version 0.0; without one, no rule with a
    // range can match.
    const char* version;
    std::optional<std::uint32_t> product;
    const char* os;
    const char* keyFour;
    // Absent is written as an empty string here, not as null: Describe appends this pointer
    // unchecked, and a null one would be undefined behaviour.
    const char* acceptLanguage;
};

// Goes through the service's own parsers for the version, the key text and the header, so the
// table tests them together with the choice of rule. A fact the case leaves out keeps the value
// LinkFacts starts with.
LinkFacts FactsOf(const Link& link) {
    LinkFacts facts;
    // Code 0 is passed on unchanged. That it takes no rule of its own has to come from the lookup,
    // and the cases with 0u rely on this.
    facts.headCode = link.code;
    if (link.version) {
        // A version text that does not parse gives an empty result here.
        facts.productVersion = ParseProductVersion(link.version);
    }
    facts.productNumber = link.product;
    if (link.os) {
        facts.osName = link.os;
    }
    if (link.keyFour) {
        // The text is a hexadecimal language number: the cases expect "0x0407" to lead to the
        // German article and "0x0409" to the English one.
        facts.uiLanguage = LanguageTagOfKeyText(link.keyFour);
    }
    // Needs no check for absence, since a case without the header holds an empty string.
    facts.acceptLanguage = AcceptLanguageRanges(link.acceptLanguage);
    return facts;
}

// Names the failing row, as the table has no titles. The code is printed in decimal, so DiskFull
// shows as 26, and a missing fact shows as "-". The parentheses around each choice are needed
// because + binds tighter than ?:.
std::string Describe(const Link& link) {
    return "code " + (link.code ? std::to_string(*link.code) : "-") + ", version " +
           (link.version ? link.version : "-") + ", product " +
           (link.product ? std::to_string(*link.product) : "-") + ", os " + (link.os ? link.os : "-") +
           ", key 4 " + (link.keyFour ? link.keyFour : "-") + ", Accept-Language \"" + link.acceptLanguage + "\"";
}

// An empty article means that no rule takes the link, not even a default.
struct ArticleCase {
    const char* file;
    Link link;
    std::optional<std::string> article;
};

// In LayeredRules, a DiskFull link with version 12.5, product 7 and Windows matches all of a to f.
// Rules b and f name the product and so go before the rest, and f also has a range, so f wins.
// With product 8 those two drop out: d and e have the narrower range, and the OS decides for e. On
// WinPE e drops out too and d is left; at 13.0 the narrow range ends and c remains; at 11.0 only a
// matches.
TEST(ArticleRules, EachLinkGoesToItsMostSpecificRule) {
    // A std::string, so that the rows can append to it with +.
    const std::string kb = "https://kb.example.com/";
    // For {lang}, take key 4 "0x0411" with "fr, de;q=0.5, en;q=0.4" against the languages en and
    // de. Neither key 4 nor fr is offered, and de outweighs en, so the German article is chosen. A
    // regional tag such as de-AT settles for de. A weight of 0 rules a language out: "de;q=0, fr"
    // ends at en, the first language of the rule.
    const ArticleCase cases[] = {
        // The version range of a code, its lower end taken and its upper end not.
        {ExampleRules, {DiskFull, "12.5", {}, "Windows", "0x0407"}, kb + "de/disk-full-12"},
        {ExampleRules, {DiskFull, "12.0", {}, "Windows", "0x0407"}, kb + "de/disk-full-12"},
        {ExampleRules, {DiskFull, "12.99"}, kb + "en/disk-full-12"},
        {ExampleRules, {DiskFull, "13.0", {}, "Windows", "0x0407"}, kb + "disk-full-13"},
        {ExampleRules, {DiskFull, "11.9"}, kb},
        {ExampleRules, {DiskFull}, kb},  // no version: no ranged rule
        // Versions are numbers, not text: 9.5 is below 12.0 and 100.0 above 13.0.
        {ExampleRules, {DiskFull, "9.5"}, kb},
        {ExampleRules, {DiskFull, "100.0"}, kb + "disk-full-13"},
        // {lang}: key 4 first, then Accept-Language by weight, then the rule's first language.
        {ExampleRules, {DiskFull, "12.5", {}, {}, "0x0409", "de"}, kb + "en/disk-full-12"},
        {ExampleRules, {DiskFull, "12.5", {}, {}, "0x0411", "fr, de;q=0.5, en;q=0.4"}, kb + "de/disk-full-12"},
        {ExampleRules, {DiskFull, "12.5", {}, {}, nullptr, "en;q=0.3, de-AT"}, kb + "de/disk-full-12"},
        {ExampleRules, {DiskFull, "12.5", {}, {}, "0x0C07", "en"}, kb + "de/disk-full-12"},  // de-AT
        {ExampleRules, {DiskFull, "12.5", {}, {}, "0x040C", "ja, *"}, kb + "en/disk-full-12"},
        {ExampleRules, {DiskFull, "12.5", {}, {}, "0x0000", "de;q=0, fr"}, kb + "en/disk-full-12"},
        // Product number and OS, each asked for.
        {ExampleRules, {Quota, "1.0", 7, "Windows"}, kb + "quota"},
        {ExampleRules, {Quota, "1.0", 8, "Windows"}, kb},
        {ExampleRules, {Quota, "1.0", 7, "WinPE"}, kb},
        {ExampleRules, {Quota, "1.0", {}, "Windows"}, kb},
        {ExampleRules, {Quota, "1.0", 7}, kb},
        // No code, code 0 and a code without a rule take the default.
        {ExampleRules, {{}, "12.5"}, kb},
        {ExampleRules, {0u, "12.5"}, kb},
        {ExampleRules, {0x77}, kb},
        // Product number before the version range, the narrower range before the wider, then the OS.
        {LayeredRules, {DiskFull, "12.5", 7, "Windows"}, kb + "f"},
        {LayeredRules, {DiskFull, "11.0", 7, "Windows"}, kb + "b"},
        {LayeredRules, {DiskFull, "12.5", 8, "Windows"}, kb + "e"},
        {LayeredRules, {DiskFull, "12.5", 8, "WinPE"}, kb + "d"},
        {LayeredRules, {DiskFull, "13.0", 8, "Windows"}, kb + "c"},
        {LayeredRules, {DiskFull, "11.0", 8, "Windows"}, kb + "a"},
        {LayeredRules, {DiskFull}, kb + "a"},
        {LayeredRules, {0x77, "12.5", 7}, kb + "g"},  // a code's rule beats a default that names the product
        {LayeredRules, {DiskFull, "12.5", 7}, kb + "f"},
        {LayeredRules, {0x77, "12.5", 8}, std::nullopt},
        // The flat form: a code, or the default.
        {FlatRules, {DiskFull, "12.5"}, kb + "disk-full"},
        {FlatRules, {Quota}, kb + "quota"},
        {FlatRules, {0x77}, kb},
        {R"({"0x0000001A": "https://kb.example.com/disk-full"})", {0x77}, std::nullopt},
        {"{}", {DiskFull}, std::nullopt},
        {R"({"rules": []})", {DiskFull}, std::nullopt},
        // The widest code and a plain http address are as good as any.
        {R"({"0xFFFFFFFF": "http://kb.example.com/b"})", {0xFFFFFFFF}, "http://kb.example.com/b"},
        // Code 0 is no error: a rule written for it never takes a link, the default does.
        {R"({"0x00000000": "https://kb.example.com/zero"})", {0u}, std::nullopt},
        {R"({"0x00000000": "https://kb.example.com/zero", "default": "https://kb.example.com/"})", {0u}, kb},
    };
    for (const ArticleCase& c : cases) {
        // Parsed anew for each row, as the rows use different files. The name passed in is for
        // error messages; nothing is read from disk.
        const ArticleRules rules = ParseArticleRules(c.file, "articles.json");
        // Compares optionals, so an address found where none is expected fails just as a wrong
        // address does.
        EXPECT_EQ(FindArticle(rules, FactsOf(c.link)), c.article) << Describe(c.link);
    }
}

TEST(ArticleRules, RulesKeepTheirLinesAndTheFileOrder) {
    const ArticleRules example = ParseArticleRules(ExampleRules, "articles.json");
    // Fatal, because the checks after it index into the list.
    ASSERT_EQ(example.Rules().size(), 4u);
    EXPECT_EQ(example.Rules()[0].line, 2u);
    EXPECT_EQ(example.Rules()[1].line, 4u);
    EXPECT_EQ(example.Rules()[3].line, 6u);
    // The order is part of the meaning: the first language is the one used when the reader's
    // wishes match none.
    EXPECT_EQ(example.Rules()[0].languages, (std::vector<std::string>{"en", "de"}));
    // The default rule is stored as a rule without a code, in the flat form as well.
    EXPECT_FALSE(example.Rules()[3].code);

    const ArticleRules flat = ParseArticleRules(FlatRules, "articles.json");
    ASSERT_EQ(flat.Rules().size(), 3u);
    EXPECT_EQ(flat.Rules()[0].code, DiskFull);
    // In the flat form each member is a rule, so a rule's line is that of its member.
    EXPECT_EQ(flat.Rules()[1].line, 3u);
    EXPECT_FALSE(flat.Rules()[1].code);
    EXPECT_EQ(flat.Rules()[2].code, Quota);
}

// Both parts have to fit 32 bits: 4294967295 is taken and 4294967296 is refused, not wrapped to 0.
// A missing minor part counts as 0, so "12" equals "12.0", but a dot with no digits on one side of
// it is refused, as are signs, spaces and a third part.
TEST(ArticleRules, VersionsCompareAsNumbers) {
    const struct {
        const char* text;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> version;
    } cases[] = {
        {"12.5", std::pair(12u, 5u)}, {"12", std::pair(12u, 0u)},   {"0.0", std::pair(0u, 0u)},
        {"4294967295.1", std::pair(4294967295u, 1u)},               {"4294967296.0", std::nullopt},
        {"12.", std::nullopt},        {".5", std::nullopt},         {"12.5.1", std::nullopt},
        {"v12", std::nullopt},        {" 12.5", std::nullopt},      {"-1.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<ProductVersion> parsed = ParseProductVersion(c.text);
        // Has to be fatal: once both sides agree on having a value, the test of parsed also covers
        // reading c.version below.
        ASSERT_EQ(parsed.has_value(), c.version.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(std::pair(parsed->major, parsed->minor), *c.version) << c.text;
        }
    }
    // The minor part is a whole number, not a decimal fraction: 9 is below 10, although 12.9 read
    // as a decimal, or compared as text, would be the larger.
    EXPECT_TRUE(*ParseProductVersion("12.9") < *ParseProductVersion("12.10"));
    // The major part decides first, so the high minor 99 does not matter. As text, "10.0" would
    // sort before "9.99".
    EXPECT_TRUE(*ParseProductVersion("9.99") < *ParseProductVersion("10.0"));
}

// Each file has one fault, and the line expected is that of the faulty part where it has one,
// otherwise of the rule. A misspelt member on the third line is reported there, while a rule
// without an article is reported at its own start. For two rules that compete, the later one is
// reported and the message names the line of the earlier.
TEST(ArticleRules, FilesThatCannotBeUsedAreRefusedWithTheirLine) {
    const struct {
        const char* file;
        // Counted from 1, in the text after C++ has resolved its escapes: "\n" starts a new line,
        // while "\\r\\n" stays a JSON escape inside one.
        std::size_t line;
        // A part of the message, so the words around it can change without touching the table.
        const char* reason;
    } cases[] = {
        {"{\n  \"rules\": [\n    {\"code\": \"0x0000001A\",\n", 3, "not a JSON document"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\",\n   \"code\": \"0x0000002B\", \"article\": \"https://a.example/\"}\n]}",
         3, "appears twice"},
        {"{\n\"0x0000001A\": \"https://a.example/1\",\n\"0x0000001A\": \"https://a.example/2\"\n}", 3,
         "appears twice"},
        {"[\n]", 1, "JSON object"},
        {"{\"rules\": [],\n \"0x0000001A\": \"https://a.example/\"}", 2, "unknown member"},
        {"{\"rules\": {}}", 1, "list of rules"},
        {"{\"rules\": [\n  \"https://a.example/\"\n]}", 2, "a rule is an object"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\",\n   \"verions\": {\"from\": \"12.0\"},\n"
         "   \"article\": \"https://a.example/\"}\n]}",
         3, "unknown member"},
        {"{\"rules\": [\n  {\"article\": \"https://a.example/\"}\n]}", 2, "a code is written"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001a\", \"article\": \"https://a.example/\"}\n]}", 2,
         "a code is written"},
        {"{\n\"0x1A\": \"https://a.example/\"\n}", 2, "a code is written"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\"}\n]}", 2, "has an \"article\""},
        // Versions: an empty range can never match.
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\",\n   \"versions\": {\"from\": \"13.0\", \"before\": \"13.0\"},\n"
         "   \"article\": \"https://a.example/\"}\n]}",
         3, "never match"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"versions\": {\"from\": \"13.1\", \"before\": \"13.0\"},\n"
         "   \"article\": \"https://a.example/\"}\n]}",
         2, "never match"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"versions\": {\"before\": \"0.0\"},\n"
         "   \"article\": \"https://a.example/\"}\n]}",
         2, "never match"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"versions\": {},\n   \"article\": \"https://a.example/\"}\n]}", 2,
         "\"from\", \"before\" or both"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\",\n   \"versions\": {\n     \"from\": \"12.x\"},\n"
         "   \"article\": \"https://a.example/\"}\n]}",
         4, "MAJOR.MINOR"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"versions\": {\"from\": 12},\n   \"article\": \"https://a.example/\"}\n]}",
         2, "MAJOR.MINOR"},
        // Product number and OS.
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\",\n   \"product\": \"7\", \"article\": \"https://a.example/\"}\n]}", 3,
         "product number"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\",\n   \"product\": -1, \"article\": \"https://a.example/\"}\n]}", 3,
         "product number"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\",\n   \"product\": 4294967296, \"article\": \"https://a.example/\"}\n]}",
         3, "product number"},
        // A number ends where the reader looked one byte past it: the line is still the number's.
        {"{\"rules\": [\n  {\"article\": \"https://a.example/\", \"code\": \"0x0000001A\",\n   \"product\": 1.5\n"
         "  }\n]}",
         3, "product number"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\",\n   \"os\": \"Linux\", \"article\": \"https://a.example/\"}\n]}", 3,
         "\"Windows\" or \"WinPE\""},
        // Languages and {lang}.
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"languages\": [],\n   \"article\": \"https://a.example/{lang}\"}\n]}",
         2, "one or more"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"languages\": [\"de\",\n   \"DE\"],\n"
         "   \"article\": \"https://a.example/{lang}\"}\n]}",
         3, "appears twice"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"languages\": [\"de_DE\"],\n"
         "   \"article\": \"https://a.example/{lang}\"}\n]}",
         2, "language is a tag"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\",\n   \"article\": \"https://a.example/{lang}/x\"}\n]}", 3,
         "only filled"},
        {"{\n\"0x0000001A\": \"https://a.example/{lang}/x\"\n}", 2, "only filled"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"languages\": [\"de\"],\n   \"article\": \"https://a.example/x\"}\n]}",
         3, "puts {lang}"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"languages\": [\"de\"],\n"
         "   \"article\": \"https://a.example/{language}\"}\n]}",
         3, "puts {lang}"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"languages\": [\"de\"],\n"
         "   \"article\": \"https://a.example/{lang}/{x}\"}\n]}",
         3, "absolute http or https"},
        // Addresses.
        {"{\n\"default\": \"/articles/x\"\n}", 2, "absolute http or https"},
        {"{\n\"default\": \"ftp://a.example/\"\n}", 2, "absolute http or https"},
        {"{\n\"default\": \"https:///x\"\n}", 2, "absolute http or https"},
        {"{\n\"default\": \"https://\"\n}", 2, "absolute http or https"},
        {"{\n\"default\": \"https://a.example/a b\"\n}", 2, "absolute http or https"},
        {"{\n\"default\": \"https://a.example/\\r\\nSet-Cookie: x\"\n}", 2, "absolute http or https"},
        {"{\n\"default\": 7\n}", 2, "absolute http or https"},
        // Two rules for the same links: equal, differing only in languages, or overlapping ranges.
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"article\": \"https://a.example/1\"},\n"
         "  {\"code\": \"0x0000001A\", \"article\": \"https://a.example/2\"}\n]}",
         3, "rule on line 2"},
        {"{\"rules\": [\n  {\"code\": \"default\", \"article\": \"https://a.example/1\"},\n"
         "  {\"code\": \"0x0000001A\", \"article\": \"https://a.example/2\"},\n"
         "  {\"code\": \"default\", \"article\": \"https://a.example/3\"}\n]}",
         4, "rule on line 2"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"article\": \"https://a.example/1\"},\n"
         "  {\"code\": \"0x0000001A\", \"languages\": [\"de\"], \"article\": \"https://a.example/{lang}\"}\n]}",
         3, "neither is more specific"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"versions\": {\"from\": \"12.0\", \"before\": \"14.0\"},\n"
         "   \"article\": \"https://a.example/1\"},\n"
         "  {\"code\": \"0x0000001A\", \"versions\": {\"from\": \"13.0\", \"before\": \"15.0\"},\n"
         "   \"article\": \"https://a.example/2\"}\n]}",
         4, "rule on line 2"},
        {"{\"rules\": [\n  {\"code\": \"0x0000001A\", \"versions\": {\"from\": \"12\"}, \"os\": \"Windows\",\n"
         "   \"article\": \"https://a.example/1\"},\n"
         "  {\"code\": \"0x0000001A\", \"versions\": {\"from\": \"12.0\"}, \"os\": \"Windows\",\n"
         "   \"article\": \"https://a.example/2\"}\n]}",
         4, "rule on line 2"},
        // A name written with an escape is the same name.
        {"{\"0x0000001A\": \"https://a.example/1\",\n\"0x0000001\\u0041\": \"https://a.example/2\"}", 2,
         "appears twice"},
        {"{\"default\": \"https://a.example/1\",\n \"default\": \"https://a.example/2\"}", 2, "appears twice"},
        // Lines of a file written with CR LF.
        {"{\r\n\"0x0000001A\": \"https://a.example/1\",\r\n\r\n\"0x0000001a\": \"https://a.example/2\"\r\n}", 4,
         "a code is written"},
    };
    for (const auto& c : cases) {
        try {
            ParseArticleRules(c.file, "articles.json");
            // Reached only if the parser returned normally. An exception of another type is not
            // caught here and fails the test as well, ending the loop.
            ADD_FAILURE() << "accepted: " << c.file;
        } catch (const ConfigError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("articles.json:" + std::to_string(c.line) + ": ", 0), 0u)
                << message << "\nin: " << c.file;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message << "\nin: " << c.file;
            // The addresses in these files are on the host a.example, so the word would turn up in
            // a message that quoted one. A new file should keep such a host, or this check proves
            // nothing for it.
            EXPECT_EQ(message.find("example"), std::string::npos) << message;  // never the line's text
        }
    }
}

// The counterpart of the refusals above: one code may have several rules as long as each link has
// a single best one. Where two ranges meet at 13.0, that version belongs to the second alone, as
// an upper end is not included. Rules can also match the same link if the order separates them:
// for product 7 on Windows the product rule goes before the OS rule, and version 12.7 takes the
// narrower of the two nested ranges.
TEST(ArticleRules, RulesThatNeverMeetMayShareACode) {
    const char* const accepted[] = {
        // Ranges that touch but do not overlap.
        R"({"rules": [
          {"code": "0x0000001A", "versions": {"before": "13.0"}, "article": "https://a.example/1"},
          {"code": "0x0000001A", "versions": {"from": "13.0"}, "article": "https://a.example/2"}]})",
        // Other products, other systems.
        R"({"rules": [
          {"code": "0x0000001A", "product": 7, "article": "https://a.example/1"},
          {"code": "0x0000001A", "product": 8, "article": "https://a.example/2"},
          {"code": "0x0000001A", "os": "Windows", "article": "https://a.example/3"},
          {"code": "0x0000001A", "os": "WinPE", "article": "https://a.example/4"}]})",
        // A range inside another.
        R"({"rules": [
          {"code": "default", "versions": {"from": "12.0", "before": "14.0"}, "article": "https://a.example/1"},
          {"code": "default", "versions": {"from": "12.5", "before": "13.0"}, "article": "https://a.example/2"}]})",
    };
    for (const char* file : accepted) {
        // Only acceptance is tested, and the parsed rules are dropped. The check is not fatal, so
        // one refused file does not hide the others.
        EXPECT_NO_THROW(ParseArticleRules(file, "articles.json")) << file;
    }
}

}  // namespace
}  // namespace KbLinkServe
