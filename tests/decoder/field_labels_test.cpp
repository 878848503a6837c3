#include <gtest/gtest.h>

#include <string>

#include "kb_link_decoder.h"
#include "machine/locale_language.h"

namespace {

TEST(ValueLabel, NamesTheBitnessAndTheLanguage) {
    const struct {
        std::uint32_t key;
        const char* value;
        const char* label;
    } cases[] = {
        {2, "86", "32-bit"},      {2, "64", "64-bit"},          {2, "32", ""},
        {4, "0x0407", "0x0407 (de-DE)"}, {4, "0x0409", "0x0409 (en-US)"}, {4, "0x0804", "0x0804 (zh-CN)"},
        {4, "0x0000", "0x0000"},  {4, "0x04", ""},               {4, "0x040g", ""},
        {1, "Windows", ""},       {9, "86", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KbLinkDecoder::ValueLabel(c.key, c.value), c.label) << c.key << " " << c.value;
    }
}

// The library's own table maps locales to identifiers; every tag the decoder
// shows must map back to the identifier it is shown for.
TEST(LanguageTag, AgreesWithTheLibrarysLocaleTable) {
    int known = 0;
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        if (const char* tag = KbLinkDecoder::LanguageTag(static_cast<std::uint16_t>(id))) {
            ++known;
            // The two tags with a script or variant are the locales ca_ES@valencia and sr_RS@latin.
            const std::string locale = std::string(tag) == "ca-ES-valencia" ? "ca_ES@valencia"
                                       : std::string(tag) == "sr-Latn-RS"   ? "sr_RS@latin"
                                                                            : tag;
            EXPECT_EQ(KbLink::LanguageIdForLocale(locale), id) << tag;
        }
    }
    EXPECT_GT(known, 150);
}

TEST(FieldKeyWords, NamesEveryKeyTheLibraryProduces) {
    for (std::uint32_t key : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 18u, 19u}) {
        EXPECT_NE(KbLinkDecoder::FieldKeyName(key), nullptr) << key;
        EXPECT_NE(KbLinkDecoder::FieldKeyWords(key), nullptr) << key;
    }
    for (std::uint32_t key : {0u, 7u, 16u, 17u, 20u}) {
        EXPECT_EQ(KbLinkDecoder::FieldKeyWords(key), nullptr) << key;
    }
    EXPECT_STREQ(KbLinkDecoder::FieldKeyWords(4), "UI language");
}

TEST(CodePageToUtf8, ReadsTheUnassignedBytesAsWindowsDoesAndRefusesOtherCodePages) {
    EXPECT_EQ(*KbLinkDecoder::CodePageToUtf8("\x81\x80\xE9", 1252), "\xC2\x81\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(*KbLinkDecoder::CodePageToUtf8("\x80\xE9", 28591), "\xC2\x80\xC3\xA9");
    EXPECT_FALSE(KbLinkDecoder::CodePageToUtf8("x", 437));
}

TEST(DecodeBase64, ReadsEachAlphabetStrictly) {
    using KbLinkDecoder::Base64Alphabet;
    EXPECT_EQ(KbLinkDecoder::DecodeBase64("++//", Base64Alphabet::Standard), std::string("\xFB\xEF\xFF"));
    EXPECT_EQ(KbLinkDecoder::DecodeBase64("--__", Base64Alphabet::UrlSafe), std::string("\xFB\xEF\xFF"));
    EXPECT_FALSE(KbLinkDecoder::DecodeBase64("--__", Base64Alphabet::Standard));
    EXPECT_FALSE(KbLinkDecoder::DecodeBase64("++//", Base64Alphabet::UrlSafe));
}

}  // namespace
