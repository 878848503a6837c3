#include "error/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/link_reading.h"

namespace {

struct Vector {
    const char* name;
    std::u16string units;
    const char* utf8Hex;
};

const Vector kVectors[] = {
    {"empty", u"", ""},
    {"ascii", u"Az09", "417a3039"},
    {"last one-byte unit", u"\u007F", "7f"},
    {"first two-byte unit", u"\u0080", "c280"},
    {"e acute", u"\u00E9", "c3a9"},
    {"last two-byte unit", u"\u07FF", "dfbf"},
    {"first three-byte unit", u"\u0800", "e0a080"},
    {"euro sign", u"\u20AC", "e282ac"},
    {"last unit", u"\uFFFF", "efbfbf"},
    {"surrogate pair, halves one by one", std::u16string{0xD83D, 0xDE00}, "eda0bdedb880"},
    {"lone low surrogate", std::u16string{0xDC00}, "edb080"},
    {"mixed", u"a\u00E9\u20AC", "61c3a9e282ac"},
};

TEST(Utf16ToUnitwiseUtf8, KnownVectors) {
    for (const Vector& vector : kVectors) {
        EXPECT_EQ(KbLinkTest::Hex(KbLink::Utf16ToUnitwiseUtf8(vector.units.c_str())), vector.utf8Hex) << vector.name;
    }
}

// The length the blob writer reserves is the length of what it writes.
TEST(Utf8Length, IsTheLengthOfTheKnownVectors) {
    for (const Vector& vector : kVectors) {
        EXPECT_EQ(KbLink::Utf8Length(vector.units.data(), vector.units.size()),
                  std::char_traits<char>::length(vector.utf8Hex) / 2)
            << vector.name;
    }
}

// The one pass the blob writer sizes its room with agrees with the two it stands for.
TEST(MeasureUtf16, AgreesWithUtf16LengthAndUtf8Length) {
    const std::u16string withZero{u'a', 0x00E9, 0, u'b'};
    const char16_t* const texts[] = {nullptr, u"", u"Az09", u"a\u00E9\u20AC", withZero.c_str()};
    for (const char16_t* text : texts) {
        for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, KbLink::NoUnitLimit}) {
            const KbLink::Utf16Extent extent = KbLink::MeasureUtf16(text, limit);
            const std::size_t units = KbLink::Utf16Length(text, limit);
            EXPECT_EQ(extent.units, units) << "limit " << limit;
            EXPECT_EQ(extent.utf8Bytes, units == 0 ? 0 : KbLink::Utf8Length(text, units)) << "limit " << limit;
        }
    }
}

// The unit-wise form written one unit at a time, the plain way, to check the
// runs of eight the converter reads texts of known length in.
std::string ReferenceUtf8(const std::u16string& units) {
    std::string out;
    for (const char16_t unit : units) {
        if (unit == 0) {
            break;
        }
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | unit >> 6);
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | unit >> 12);
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

// Texts of every length around a few runs, ASCII or with one unit of another
// width (or a zero unit) at every place: each run boundary, the tail behind
// the last whole run, and the step from one run to the next are all met.
TEST(Utf16ToUnitwiseUtf8, LongTextsAgreeWithTheUnitByUnitForm) {
    const char16_t odd[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD83D, 0xFFFF, 0};
    for (std::size_t length = 0; length <= 40; ++length) {
        std::u16string ascii(length, u'a');
        for (std::size_t i = 0; i < length; ++i) ascii[i] = static_cast<char16_t>(u'!' + i % 90);
        std::vector<std::u16string> texts{ascii};
        for (const char16_t unit : odd) {
            for (std::size_t at = 0; at < length; ++at) {
                texts.push_back(ascii);
                texts.back()[at] = unit;
            }
        }
        for (const std::u16string& text : texts) {
            const std::string expected = ReferenceUtf8(text);
            for (const std::size_t limit : {text.size(), KbLink::NoUnitLimit}) {
                EXPECT_EQ(KbLink::Utf16ToUnitwiseUtf8(text.c_str(), limit), expected) << "length " << length;
                const KbLink::Utf16Extent extent = KbLink::MeasureUtf16(text.c_str(), limit);
                EXPECT_EQ(extent.utf8Bytes, expected.size()) << "length " << length;
                EXPECT_EQ(extent.units, std::min(text.size(), text.find(u'\0'))) << "length " << length;
            }
        }
    }
}

TEST(Utf16ToUnitwiseUtf8, StopsAtZeroUnitOrLimit) {
    const std::u16string units{u'a', 0x20AC, 0, u'b'};
    struct Case {
        std::size_t limit;
        const char* utf8Hex;
    };
    const Case cases[] = {{0, ""}, {1, "61"}, {2, "61e282ac"}, {3, "61e282ac"}, {KbLink::NoUnitLimit, "61e282ac"}};
    for (const Case& c : cases) {
        EXPECT_EQ(KbLinkTest::Hex(KbLink::Utf16ToUnitwiseUtf8(units.c_str(), c.limit)), c.utf8Hex) << "limit " << c.limit;
    }
}

TEST(Utf16ToUnitwiseUtf8, ReplacesTheOutput) {
    std::string out = "old content that is longer";
    KbLink::Utf16ToUnitwiseUtf8(u"\u00E9", KbLink::NoUnitLimit, out);
    EXPECT_EQ(KbLinkTest::Hex(out), "c3a9");
    KbLink::Utf16ToUnitwiseUtf8(nullptr, KbLink::NoUnitLimit, out);
    EXPECT_EQ(out, "");
}

}  // namespace
