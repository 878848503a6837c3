#include "unicode/utf8_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KbLink::Unicode::ReadUtf8;
using KbLink::Unicode::Surrogates;

std::size_t ExpectedLength(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Every scalar value is written in the length RFC 3629 gives it and read back
// as itself, whether or not surrogate halves are allowed.
TEST(Utf8Sequence, EveryScalarValueReadsBackAsWritten) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c == 0xD800) {
            c = 0xE000;
        }
        std::string bytes;
        KbLink::Unicode::AppendUtf8(c, bytes);
        ASSERT_EQ(bytes.size(), ExpectedLength(c)) << std::hex << c;
        for (Surrogates surrogates : {Surrogates::Refused, Surrogates::Allowed}) {
            const KbLink::Unicode::Utf8Sequence read = ReadUtf8(bytes, 0, surrogates);
            ASSERT_TRUE(read.wellFormed) << std::hex << c;
            ASSERT_EQ(read.codePoint, c);
            ASSERT_EQ(read.length, bytes.size()) << std::hex << c;
        }
    }
}

// The unit-wise form of the error blob writes a surrogate half as the
// three-byte form of its value; only a reader that allows them takes it.
TEST(Utf8Sequence, SurrogateHalvesReadOnlyWhereAllowed) {
    for (char32_t c = 0xD800; c <= 0xDFFF; ++c) {
        std::string bytes;
        KbLink::Unicode::AppendUtf8(c, bytes);
        ASSERT_EQ(bytes.size(), 3u);
        const KbLink::Unicode::Utf8Sequence allowed = ReadUtf8(bytes, 0, Surrogates::Allowed);
        ASSERT_TRUE(allowed.wellFormed && allowed.codePoint == c && allowed.length == 3) << std::hex << c;
        const KbLink::Unicode::Utf8Sequence refused = ReadUtf8(bytes, 0, Surrogates::Refused);
        // ED is a lead byte, but the byte after it already breaks the sequence.
        ASSERT_FALSE(refused.wellFormed) << std::hex << c;
        ASSERT_EQ(refused.length, 1u);
    }
}

TEST(Utf8Sequence, IllFormedPartsAreMaximalAndStopBeforeTheBreakingByte) {
    const struct {
        const char* name;
        std::string bytes;
        std::size_t at;
        std::size_t length;
    } cases[] = {
        {"StrayContinuation", "\x80", 0, 1},
        {"NeverALead", "\xF5\x80\x80\x80", 0, 1},
        {"OverlongLead", "\xC1\xBF", 0, 1},
        {"OverlongThreeBytes", "\xE0\x9F\x80", 0, 1},
        {"BeyondU10FFFF", "\xF4\x90\x80\x80", 0, 1},
        {"CutShortAtTheEnd", "ab\xF0\x9F\x98", 2, 3},
        {"CutShortBeforeAscii", "\xE2\x82z", 0, 2},
        {"CutShortBeforeALead", "\xF0\x9F\xC3\xA9", 0, 2},
    };
    for (const auto& c : cases) {
        const KbLink::Unicode::Utf8Sequence read = ReadUtf8(c.bytes, c.at);
        EXPECT_FALSE(read.wellFormed) << c.name;
        EXPECT_EQ(read.length, c.length) << c.name;
    }
}

TEST(AppendUtf16, PairsOutsideTheBasicPlaneOnly) {
    std::u16string units;
    for (char32_t c : {char32_t{0x41}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x1F600}, char32_t{0x10FFFF}}) {
        KbLink::Unicode::AppendUtf16(c, units);
    }
    EXPECT_EQ(units, u"\u0041\uFFFF\U00010000\U0001F600\U0010FFFF");
}

}  // namespace
