#include "unicode_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

#include "support/link_reading.h"

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool wellFormed;
};

const Utf8Case kUtf8Cases[] = {
    {"ascii with a zero byte", std::string("a\0b", 3), true},
    {"e acute", "\xC3\xA9", true},
    {"euro sign", "\xE2\x82\xAC", true},
    {"grinning face", "\xF0\x9F\x98\x80", true},
    {"highest code point", "\xF4\x8F\xBF\xBF", true},
    {"overlong slash", "\xC0\xAF", false},
    {"overlong three bytes", "\xE0\x80\xAF", false},
    {"overlong four bytes", "\xF0\x80\x80\xAF", false},
    {"encoded surrogate", "\xED\xA0\x80", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"lone continuation", "\x80", false},
    {"cut short", "\xE2\x82", false},
    {"latin-1 byte", "caf\xE9", false},
    {"byte FF", "\xFF", false},
};

TEST(UnicodeText, TellsWellFormedUtf8) {
    for (const Utf8Case& c : kUtf8Cases) {
        EXPECT_EQ(KbLinkRecord::IsUtf8(c.bytes), c.wellFormed) << c.name;
        EXPECT_EQ(KbLinkRecord::Utf8ToUtf16(c.bytes).has_value(), c.wellFormed) << c.name;
    }
}

// The JSON library refuses to write text that is not UTF-8. The record format
// relies on both agreeing: a value taken for text must be writable, and one
// taken for bytes would otherwise have been refused.
TEST(UnicodeText, AgreesWithTheJsonWriterOnRandomBytes) {
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(1 + random() % 6, '\0');
        for (char& byte : bytes) {
            // Mostly bytes from the multi-byte range, where the cases lie.
            byte = static_cast<char>(random() % 4 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
        }
        bool writable = true;
        try {
            (void)nlohmann::json(bytes).dump();
        } catch (const nlohmann::json::type_error&) {
            writable = false;
        }
        ASSERT_EQ(KbLinkRecord::IsUtf8(bytes), writable) << KbLinkTest::Hex(bytes);
    }
}

TEST(UnicodeText, ConvertsBetweenTheTwoForms) {
    EXPECT_EQ(KbLinkRecord::Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), std::u16string(u"a\u00E9\u20AC\U0001F600"));
    EXPECT_EQ(KbLinkRecord::Utf16ToPairedUtf8(u"a\u00E9\u20AC\U0001F600"), std::string("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
}

TEST(UnicodeText, RefusesLoneSurrogates) {
    for (const std::u16string& units : {std::u16string(1, 0xD83D), std::u16string(1, 0xDE00),
                                        std::u16string{0xDE00, 0xD83D}, std::u16string{u'a', 0xD800, u'b'}}) {
        EXPECT_FALSE(KbLinkRecord::Utf16ToPairedUtf8(units)) << units.size();
    }
}

// The library writes each unit on its own: U+1F600 as ED A0 BD ED B8 80.
TEST(UnicodeText, ReadsTheBlobsUnitwiseForm) {
    EXPECT_EQ(KbLinkRecord::UnitwiseUtf8ToUtf16("\xED\xA0\xBD\xED\xB8\x80"), std::u16string(u"\U0001F600"));
    EXPECT_EQ(KbLinkRecord::UnitwiseUtf8ToUtf16("a\xED\xA0\x80"), (std::u16string{u'a', 0xD800}));
    EXPECT_EQ(KbLinkRecord::UnitwiseUtf8ToUtf16("\xC3\xA9"), std::u16string(u"\u00E9"));
    for (const char* bytes : {"\xC0\xAF", "\xE9", "\xED\xA0"}) {
        EXPECT_FALSE(KbLinkRecord::UnitwiseUtf8ToUtf16(bytes)) << KbLinkTest::Hex(bytes);
    }
}

}  // namespace
