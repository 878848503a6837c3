#include "link/query_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fields/field_keys.h"
#include "token/link_token.h"

namespace {

TEST(AppendField, WritesKeyEqualsQuotedValueSemicolon) {
    struct Case {
        KbLink::FieldKey key;
        std::string value;
        std::string record;
    };
    const Case cases[] = {
        {9, "77", "9=\"77\";"},
        {0, "x", "0=\"x\";"},
        {10, "v", "10=\"v\";"},  // where the number of digits changes
        {99, "v", "99=\"v\";"},
        {100, "v", "100=\"v\";"},
        {1000, "v", "1000=\"v\";"},
        {4294967295u, "v", "4294967295=\"v\";"},
        {5, "say \"hi\"; bye", "5=\"say \"hi\"; bye\";"},  // never escaped
        {6, std::string("a\0b\xFF", 4), std::string("6=\"a\0b\xFF\";", 9)},
    };
    for (const Case& c : cases) {
        std::string text = "head;";
        KbLink::AppendField(c.key, c.value, text);
        EXPECT_EQ(text, "head;" + c.record) << "key " << c.key;
    }
}

TEST(AppendField, EmptyValueWritesNothing) {
    std::string text = "1=\"Linux\";";
    KbLink::AppendField(KbLink::KeyProductText, "", text);
    EXPECT_EQ(text, "1=\"Linux\";");
}

TEST(FormatNumbers, GiveTheFixedTextForms) {
    EXPECT_EQ(KbLink::FormatDecimal(0), "0");
    EXPECT_EQ(KbLink::FormatDecimal(77), "77");
    EXPECT_EQ(KbLink::FormatDecimal(4294967295u), "4294967295");
    EXPECT_EQ(KbLink::FormatHex16(0), "0x0000");
    EXPECT_EQ(KbLink::FormatHex16(9), "0x0009");
    EXPECT_EQ(KbLink::FormatHex16(0x0409), "0x0409");
    EXPECT_EQ(KbLink::FormatHex16(0xABCD), "0xABCD");
    EXPECT_EQ(KbLink::FormatHex32(26), "0x0000001A");
    EXPECT_EQ(KbLink::FormatHex32(0xFFFFFFFFu), "0xFFFFFFFF");
    EXPECT_EQ(KbLink::FormatHex32(0), "0x00000000");
}

// The hexadecimal code written in place: the same ten characters as the C
// library's "0x%08X", and not one byte beyond them.
TEST(FormatNumbers, WriteHex32WritesTenCharactersInPlace) {
    const std::uint32_t values[] = {0, 9, 0x1A, 0x80070005u, 0xABCDEF01u, 0xFFFFFFFFu};
    for (const std::uint32_t value : values) {
        char reference[16];
        std::snprintf(reference, sizeof reference, "0x%08X", static_cast<unsigned>(value));
        char out[12];
        std::memset(out, '#', sizeof out);
        char* const end = KbLink::WriteHex32(value, out + 1);
        EXPECT_EQ(end, out + 1 + KbLink::Hex32Length) << reference;
        EXPECT_EQ(std::string(out + 1, KbLink::Hex32Length), reference);
        EXPECT_EQ(out[0], '#') << reference;
        EXPECT_EQ(out[11], '#') << reference;
        EXPECT_EQ(KbLink::FormatHex32(value), reference);
    }
}

TEST(FormatNumbers, ProductVersionIsMajorDotMinor) {
    struct Case {
        std::uint32_t major;
        std::uint32_t minor;
        const char* text;
    };
    // The widest version fills the whole text the two numbers are written into.
    const Case cases[] = {{12, 0, "12.0"}, {0, 0, "0.0"}, {4294967295u, 4294967295u, "4294967295.4294967295"}};
    for (const Case& c : cases) {
        KbLink::ProductProperty product;
        product.versionMajor = c.major;
        product.versionMinor = c.minor;
        EXPECT_EQ(KbLink::FormatProductVersion(product), c.text);
    }
}

TEST(FieldMap, IteratesInAscendingKeyOrder) {
    const KbLink::FieldMap fields{{14, "c"}, {2, "a"}, {10, "b"}};
    std::vector<KbLink::FieldKey> keys;
    for (const auto& entry : fields) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<KbLink::FieldKey>{2, 10, 14}));
}

// One list sizes the link and writes it: the records come out in the list's
// order behind what the string held, each value in its form, written straight
// into the room the link needs, and the length answered is the whole query's.
TEST(WriteRecords, WritesEachFormInOrderIntoTheFinishedLink) {
    const std::uint8_t bytes[] = {0xFB, 0xEF, 0xFF, 0x01};
    const std::u16string units{u'A', 0xD83D, 0};
    std::string link = "start;";
    const std::size_t queryLength = KbLink::WriteRecords(
        [&](auto&& visit) {
            visit(5, KbLink::RecordValue::Text("x\"y"));
            visit(6, KbLink::RecordValue::Text(""));
            visit(11, KbLink::RecordValue::Bytes(bytes, sizeof bytes));
            visit(19, KbLink::RecordValue::Units(units));
            visit(15, KbLink::RecordValue::Bytes(bytes, 0));
        },
        link, KbLink::LinkStart::Kept);
    // FB EF FF 01 is "--__AQ==";  41 00 3D D8 00 00 is "QQA92AAA".
    std::string expected = "start;5=\"x\"y\";11=\"--__AQ==\";19=\"QQA92AAA\";";
    EXPECT_EQ(queryLength, expected.size());
    const char* const storage = link.data();
    KbLink::SealQueryText(link, queryLength);
    KbLink::SealLink(expected);
    EXPECT_EQ(link, expected);
    EXPECT_EQ(link.data(), storage) << "sealing had to grow the link";
}

TEST(AppendRecord, WritesEachFormBehindTheText) {
    const std::uint8_t bytes[] = {0xFB, 0xEF, 0xFF, 0x01};
    const std::u16string units{u'A', 0xD83D, 0};
    std::string text = "a;";
    KbLink::AppendRecord(123, KbLink::RecordValue::Bytes(bytes, sizeof bytes), text);
    KbLink::AppendRecord(19, KbLink::RecordValue::Units(units), text);
    KbLink::AppendRecord(7, KbLink::RecordValue::Units(u""), text);
    EXPECT_EQ(text, "a;123=\"--__AQ==\";19=\"QQA92AAA\";");
}

}  // namespace
