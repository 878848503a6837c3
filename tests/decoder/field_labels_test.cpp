#include <gtest/gtest.h>

#include <string>

#include "kb_link_decoder.h"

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
