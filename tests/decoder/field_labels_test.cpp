/*
 * Checks the decoder's fixed tables and small converters: labels for values, names and words for
 * field keys, code pages and base64. The key names are not compared with a list written out here
 * but with one that LibraryFieldKeys reads from the library's header at run time. A constant
 * added, renamed or renumbered there therefore fails the test until the decoder follows. The
 * remaining tests use literal inputs, including ones that must give an empty label, null or no
 * value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "fields/field_keys.h"
#include "kb_link_decoder.h"

namespace {

TEST(ValueLabel, NamesTheBitnessAndTheLanguage) {
    // The label depends on key and value together: "86" is named under key 2 but not under key 9.
    // An empty label means there is nothing to add. "0x0000" is well formed but has no language,
    // so it comes back unchanged, while "0x04" and "0x040g" are not four hexadecimal digits and
    // give an empty label.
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

// The library's key constants, read from their header as text, so that the
// decoder's names are checked against the very list the library is built from.
std::map<std::uint32_t, std::string> LibraryFieldKeys() {
    std::ifstream file(KB_LINK_FIELD_KEYS_HEADER);
    EXPECT_TRUE(file) << KB_LINK_FIELD_KEYS_HEADER;
    // The pattern has to match the whole line. A key constant written in another form is not
    // skipped silently, because the else branch below fails on any unmatched line that still
    // contains "FieldKey Key".
    const std::regex constant(R"(^inline constexpr FieldKey (Key\w+) = (\d+);$)");
    std::map<std::uint32_t, std::string> keys;
    for (std::string line; std::getline(file, line);) {
        std::smatch match;
        if (std::regex_match(line, match, constant)) {
            // emplace reports false when the number is already taken, so two constants sharing one
            // number fail here.
            EXPECT_TRUE(keys.emplace(static_cast<std::uint32_t>(std::stoul(match[2])), match[1]).second) << line;
        } else {
            EXPECT_EQ(line.find("FieldKey Key"), std::string::npos) << "not read: " << line;
        }
    }
    return keys;
}

TEST(FieldKeyName, NamesExactlyTheLibrarysKeysByTheirConstants) {
    const std::map<std::uint32_t, std::string> keys = LibraryFieldKeys();
    ASSERT_FALSE(keys.empty());
    // Walking the numbers instead of the map tests both directions: a library key the decoder
    // lacks, and a name the decoder has for a number the library does not define.
    for (std::uint32_t key = 0; key <= 64; ++key) {
        const auto found = keys.find(key);
        if (found != keys.end()) {
            EXPECT_STREQ(KbLinkDecoder::FieldKeyName(key), found->second.c_str()) << key;
            EXPECT_NE(KbLinkDecoder::FieldKeyWords(key), nullptr) << key;
        } else {
            EXPECT_EQ(KbLinkDecoder::FieldKeyName(key), nullptr) << key;
            EXPECT_EQ(KbLinkDecoder::FieldKeyWords(key), nullptr) << key;
            EXPECT_FALSE(KbLinkDecoder::IsProductKey(key)) << key;
        }
    }
    EXPECT_EQ(KbLinkDecoder::FieldKeyName(0xFFFFFFFFu), nullptr);
    EXPECT_STREQ(KbLinkDecoder::FieldKeyWords(4), "UI language");
}

TEST(IsProductKey, HoldsForTheKeysTheProductGivesOnly) {
    for (KbLink::FieldKey key : {KbLink::KeyProductText, KbLink::KeyProductExtraText, KbLink::KeyProductVersion,
                                 KbLink::KeyProductBuild, KbLink::KeyProductNumber}) {
        EXPECT_TRUE(KbLinkDecoder::IsProductKey(key)) << key;
    }
    for (KbLink::FieldKey key : {KbLink::KeyOsName, KbLink::KeyUiLanguage, KbLink::KeyErrorBlob,
                                 KbLink::KeyBiosManufacturer, KbLink::KeyInstanceId, KbLink::KeyErrorCodes,
                                 KbLink::KeyOrigin, KbLink::KeyLogText}) {
        EXPECT_FALSE(KbLinkDecoder::IsProductKey(key)) << key;
    }
}

TEST(CodePageToUtf8, ReadsTheUnassignedBytesAsWindowsDoesAndRefusesOtherCodePages) {
    // 0x81 is unassigned in 1252 and becomes U+0081, written C2 81. 0x80 is the euro sign here,
    // but U+0080 under 28591 on the next line.
    EXPECT_EQ(*KbLinkDecoder::CodePageToUtf8("\x81\x80\xE9", 1252), "\xC2\x81\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(*KbLinkDecoder::CodePageToUtf8("\x80\xE9", 28591), "\xC2\x80\xC3\xA9");
    EXPECT_FALSE(KbLinkDecoder::CodePageToUtf8("x", 437));
}

TEST(DecodeBase64, ReadsEachAlphabetStrictly) {
    using KbLinkDecoder::Base64Alphabet;
    // The four characters stand for 62, 62, 63 and 63, whose 24 bits are FB EF FF. An empty
    // optional never equals a string, so a refusal would fail here too.
    EXPECT_EQ(KbLinkDecoder::DecodeBase64("++//", Base64Alphabet::Standard), std::string("\xFB\xEF\xFF"));
    EXPECT_EQ(KbLinkDecoder::DecodeBase64("--__", Base64Alphabet::UrlSafe), std::string("\xFB\xEF\xFF"));
    EXPECT_FALSE(KbLinkDecoder::DecodeBase64("--__", Base64Alphabet::Standard));
    EXPECT_FALSE(KbLinkDecoder::DecodeBase64("++//", Base64Alphabet::UrlSafe));
}

}  // namespace
