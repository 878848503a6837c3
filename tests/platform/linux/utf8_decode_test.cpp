/*
 * Checks the conversion of UTF-8 bytes to UTF-16 units against a table that covers each sequence
 * length, both ends of the surrogate split and the ways a sequence can be ill-formed. Bad input
 * never makes the conversion fail; it shows up as U+FFFD in the result.
 */
#include "platform/linux/utf8_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string units;
};

// The number of replacements matters as much as their presence. ED may not be followed by A0, so
// ED A0 80 gives three, while E2 82 is a valid beginning cut short and gives one.
const DecodeCase kCases[] = {
    {"Empty", "", u""},
    {"Ascii", "/usr/lib/libkb_link.so", u"/usr/lib/libkb_link.so"},
    {"TwoBytes", "/opt/na\xC3\xAFve", u"/opt/na\u00EFve"},
    {"ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
    {"LargestBasicPlane", "\xEF\xBF\xBF", u"\uFFFF"},
    {"FourBytesMakeASurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"LargestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    // The example of "U+FFFD for maximal subparts" in the Unicode Standard,
    // chapter 3: each maximal ill-formed part becomes one replacement.
    {"UnicodeMaximalSubparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     u"\u0061\uFFFD\uFFFD\uFFFD\u0062\uFFFD\u0063\uFFFD\uFFFD\u0064"},
    {"StrayContinuation", "a\x80z", u"a\uFFFDz"},
    {"ByteNeverInUtf8", "\xFF\xFE", u"\uFFFD\uFFFD"},
    {"OverlongTwoBytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"BeyondU10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"CutShortAtTheEnd", "ab\xE2\x82", u"ab\uFFFD"},
    {"CutShortBeforeAscii", "\xF0\x9F\x98/", u"\uFFFD/"},
};

TEST(Utf8ToUtf16, Table) {
    for (const auto& c : kCases) {
        EXPECT_EQ(KbLink::Platform::Utf8ToUtf16(c.bytes), c.units) << c.name;
    }
}

}  // namespace
