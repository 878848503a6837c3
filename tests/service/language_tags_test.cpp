// Key 4's language identifiers as tags, Accept-Language and lookup.
#include <gtest/gtest.h>

#include "language_tags.h"

namespace KbLinkServe {
namespace {

using Tags = std::vector<std::string>;

TEST(LanguageTags, KnownIdentifiersGiveTheirTags) {
    const struct {
        const char* keyText;
        std::optional<std::string> tag;
    } cases[] = {
        {"0x0407", "de-DE"}, {"0x0409", "en-US"}, {"0x0809", "en-GB"}, {"0x040C", "fr-FR"},
        {"0x0C0A", "es-ES"}, {"0x0411", "ja-JP"}, {"0x0804", "zh-CN"}, {"0x0404", "zh-TW"},
        {"0x0009", "en"},    {"0x0416", "pt-BR"}, {"0x0816", "pt-PT"}, {"0x241A", "sr-Latn-RS"},
        {"0x0000", std::nullopt},  // no language
        {"0x0400", std::nullopt},  // the process default, which names none
        {"0xFFFF", std::nullopt},
        {"0x040c", std::nullopt},  // key 4 writes upper-case digits
        {"0X0407", std::nullopt},
        {"0x407", std::nullopt},
        {"0x00407", std::nullopt},
        {"0x0407 ", std::nullopt},
        {"0x04G7", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageTagOfKeyText(c.keyText), c.tag) << c.keyText;
    }
}

TEST(LanguageTags, EveryTagOfTheTableIsWellFormed) {
    int known = 0;
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        if (const std::optional<std::string> tag = LanguageTagOfLangId(static_cast<std::uint16_t>(id))) {
            EXPECT_TRUE(IsLanguageTag(*tag)) << id;
            ++known;
        }
    }
    EXPECT_GT(known, 40);
}

TEST(LanguageTags, TagForm) {
    for (const char* tag : {"de", "de-DE", "zh-Hant-CN", "sr-Latn-RS", "de-CH-1996", "x-private", "abcdefgh"}) {
        EXPECT_TRUE(IsLanguageTag(tag)) << tag;
    }
    for (const char* text : {"", "*", "-", "de-", "-de", "de--DE", "de_DE", "1de", "abcdefghi", "de-abcdefghi",
                             "de DE", "dé"}) {
        EXPECT_FALSE(IsLanguageTag(text)) << text;
    }
}

// The example of RFC 4647, section 3.4: a private-use singleton is dropped
// with the subtag that follows it.
TEST(LanguageTags, LookupShortensRangesAsTheRfcDoes) {
    EXPECT_EQ(LookupFallbacks("zh-Hant-CN-x-private1-private2"),
              (Tags{"zh-Hant-CN-x-private1-private2", "zh-Hant-CN-x-private1", "zh-Hant-CN", "zh-Hant", "zh"}));
    EXPECT_EQ(LookupFallbacks("de-DE"), (Tags{"de-DE", "de"}));
    EXPECT_EQ(LookupFallbacks("de-a-ext-CH"), (Tags{"de-a-ext-CH", "de-a-ext", "de"}));
    EXPECT_EQ(LookupFallbacks("en"), (Tags{"en"}));
}

TEST(LanguageTags, LookupChoosesTheFirstRangeThatFits) {
    const struct {
        Tags ranges;
        Tags available;
        std::optional<std::string> chosen;
    } cases[] = {
        {{"de-DE"}, {"en", "de"}, "de"},
        {{"DE-de"}, {"en", "de"}, "de"},                 // case is ignored, the available tag is answered
        {{"de-CH-1996"}, {"de", "de-CH"}, "de-CH"},      // the longest fit, not the first listed
        {{"fr-FR", "zh-Hant"}, {"zh", "en"}, "zh"},      // RFC 4647's example list
        {{"fr-FR", "zh-Hant"}, {"zh-Hant", "fr"}, "fr"}, // an earlier range beats a closer fit of a later one
        {{"zh-Hant-CN-x-private1-private2"}, {"zh-Hant-CN"}, "zh-Hant-CN"},
        {{"de"}, {"de-DE"}, std::nullopt},               // lookup never lengthens a range
        {{"*"}, {"en"}, std::nullopt},
        {{"*", "de"}, {"de"}, "de"},
        {{}, {"en"}, std::nullopt},
        {{"en"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LookupLanguage(c.ranges, c.available), c.chosen)
            << ::testing::PrintToString(c.ranges) << " in " << ::testing::PrintToString(c.available);
    }
}

TEST(LanguageTags, AcceptLanguageByWeight) {
    const struct {
        const char* header;
        Tags ranges;
    } cases[] = {
        {"da, en-gb;q=0.8, en;q=0.7", {"da", "en-gb", "en"}},  // RFC 9110's example
        {"en;q=0.5, de", {"de", "en"}},
        {"fr;q=0.5, de;q=0.5, *;q=0.1", {"fr", "de", "*"}},    // equal weights keep their order
        {"en-US;q=0.9,de-DE;q=0.95", {"de-DE", "en-US"}},
        {"de;q=0, en", {"en"}},                                // weight 0: not acceptable
        {"de;q=0.000, en;q=0.001", {"en"}},
        {"de;q=1.000, en;q=1.001", {"de"}},                    // more than 1 is ill-formed
        {"de;q=1.5, en", {"en"}},
        {"de;q=.5, en", {"en"}},
        {"de;q=0.1234, en", {"en"}},
        {"de;q=, en", {"en"}},
        {"de;level=1, en", {"en"}},                            // Accept-Language takes only a weight
        {"de;Q=0.5, en;q=0.4", {"de", "en"}},
        {" de ; q=0.5 ,\ten", {"en", "de"}},
        {",, en ,,", {"en"}},
        {"de_DE, 1de, de-abcdefghi, en", {"en"}},
        {"*", {"*"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AcceptLanguageRanges(c.header), c.ranges) << c.header;
    }
}

TEST(LanguageTags, AcceptLanguageFeedsLookup) {
    EXPECT_EQ(LookupLanguage(AcceptLanguageRanges("da, en-gb;q=0.8, en;q=0.7"), {"de", "en"}), "en");
    EXPECT_EQ(LookupLanguage(AcceptLanguageRanges("ja;q=0.2, de-AT;q=0.9"), {"ja", "de"}), "de");
}

}  // namespace
}  // namespace KbLinkServe
