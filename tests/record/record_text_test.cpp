// The C interface's own writer and reader of stored records against the record
// JSON code: the same text for every record, the same record or the same
// refusal for every document.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "format_error.h"
#include "raw_info_json.h"
#include "record_text.h"

namespace {

using namespace std::string_literals;

// Compares member by member. Differing error counts return early, which keeps the index of the
// loop within both lists.
bool SameRecord(const KbLink::RawInfo& a, const KbLink::RawInfo& b) {
    if (a.fields != b.fields || a.codes != b.codes || a.log != b.log || a.errors.size() != b.errors.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.errors.size(); ++i) {
        if (a.errors[i].code != b.errors[i].code || a.errors[i].extra != b.errors[i].extra) {
            return false;
        }
    }
    return true;
}

// Supplies the expected outcome for each document. An empty optional stands for a refusal, so that
// it can be compared with the other reader's.
std::optional<KbLink::RawInfo> ReadWithRecordJson(const std::string& text) {
    try {
        return KbLinkRecord::ReadRawInfo(text);
    } catch (const KbLinkRecord::FormatError&) {
        return std::nullopt;
    }
}

// The counterpart for the reader under test, which reports a refusal with a type of its own,
// BadRecord. Any other exception is not taken for a refusal and fails the test.
std::optional<KbLink::RawInfo> ReadWithRecordText(const std::string& text) {
    try {
        return KbLinkC::ReadRecord(text);
    } catch (const KbLinkC::BadRecord&) {
        return std::nullopt;
    }
}

// Takes the output of WriteRawInfo as the expected text, so a change to the stored form has to be
// made in both writers at once.
TEST(RecordText, WritesWhatTheRecordJsonCodeWrites) {
    std::vector<std::pair<const char*, KbLink::RawInfo>> records;
    records.emplace_back("empty", KbLink::RawInfo{});
    KbLink::RawInfo full;
    // Covers the escapes, control characters, a zero byte kept by the s suffix, and bytes that are
    // not UTF-8 under keys 12 and 4294967295, which need the base64 form.
    full.fields = {{0, ""}, {1, "Windows"}, {5, "quote \" backslash \\ slash / tab \t"},
                   {6, "controls \x01\x1f\x7f\b\f\n\r and a zero \0 byte"s},
                   {12, "M\xe1"}, {13, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}, {4294967295u, "\xed\xa0\x80"}};
    full.errors = {{0, 0x1A}, {0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFu}, {0x0123456789ABCDEFu, 5}};
    full.codes = "0x0000001A+0xFFFFFFFF+0x00000005";
    full.log = u"line 1\nline 2 \u00e9 \U0001F600";
    records.emplace_back("every kind of text", full);
    KbLink::RawInfo lossless = full;
    // FF and FE never occur in UTF-8, so codes moves from a string to base64. The lone 0xDC00
    // below does the same for the log, which becomes a list of units.
    lossless.codes = "\xff\xfe";
    // Counted by hand, because the zero unit would otherwise end the text; the 18th unit is the
    // literal's terminator.
    lossless.log = std::u16string(u"lone \xDC00 and zero \0", 18);
    records.emplace_back("texts in their lossless forms", lossless);

    for (const auto& [name, record] : records) {
        SCOPED_TRACE(name);
        EXPECT_EQ(KbLinkC::WriteRecord(record), KbLinkRecord::WriteRawInfo(record));
    }
}

TEST(RecordText, ReadsAndRefusesWhatTheRecordJsonCodeDoes) {
    const std::string head = R"({"format": "kb_link-rawinfo", "version": 1)";
    // No row carries an expected record or message, because the loop asks the record JSON code for
    // the answer. A new document can therefore be added as it stands. The two groups are for
    // orientation and are not checked by the loop.
    const std::vector<std::string> documents = {
        head + "}",
        head + R"(, "fields": {"1": "Windows", "12": {"base64": "TWHv"}, "4294967295": ""}})",
        head + R"(, "errors": [{"code": 26, "extra": "0xffffffffffffffff"}, {}, {"code": "0x5"}]})",
        head + R"(, "codes": "0x0000001A", "log": {"units": [97, 55296, 0]}})",
        head + R"(, "log": "caf\u00e9 \ud83d\ude00"})",
        R"({"version": 1, "format": "kb_link-rawinfo"})",
        " \n" + head + "} \n",
        // Refused by both.
        "",
        "null",
        "[]",
        head,
        head + "} trailing",
        head + R"(, "version": 1})",
        R"({"format": "kb_link-rawinfo", "version": 1.0})",
        R"({"format": "kb_link-rawinfo", "version": -1})",
        R"({"format": "kb_link-rawinfo"})",
        R"({"version": 1})",
        head + R"(, "extra": 1})",
        head + R"(, "fields": []})",
        head + R"(, "fields": {"01": ""}})",
        head + R"(, "fields": {"-1": ""}})",
        head + R"(, "fields": {"4294967296": ""}})",
        head + R"(, "fields": {"1": 5}})",
        head + R"(, "fields": {"1": {"base64": "TWH"}}})",
        head + R"(, "fields": {"1": {"base64": "TWHv", "more": 1}}})",
        head + R"(, "fields": {"1": {"base64": "TWHv", "base64": "TWHv"}}})",
        head + R"(, "errors": {}})",
        head + R"(, "errors": [{"code": 4294967296}]})",
        head + R"(, "errors": [{"code": "0x"}]})",
        head + R"(, "errors": [{"code": "0x00000000000000001"}]})",
        head + R"(, "errors": [{"code": "1A"}]})",
        head + R"(, "errors": [{"code": -1}]})",
        head + R"(, "errors": [{"cod": 1}]})",
        head + R"(, "errors": [5]})",
        head + R"(, "codes": 5})",
        head + R"(, "log": {"units": [65536]}})",
        head + R"(, "log": {"units": [-1]}})",
        head + R"(, "log": {"units": "a"}})",
        head + R"(, "log": "\ud800"})",
        head + ", \"codes\": \"\xc3\"}",
    };
    // Only the outcome is compared: the same record, or a refusal on both sides. The wording of
    // the two messages may differ.
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        const std::optional<KbLink::RawInfo> expected = ReadWithRecordJson(document);
        const std::optional<KbLink::RawInfo> actual = ReadWithRecordText(document);
        // Stops the test if only one side refused, so below, a value in expected means that actual
        // has one too.
        ASSERT_EQ(actual.has_value(), expected.has_value());
        if (expected) {
            EXPECT_TRUE(SameRecord(*actual, *expected));
        }
    }
}

// No record is that deep, so the reader stops early rather than build the tree.
TEST(RecordText, DeepDocumentsAreRefused) {
    // 100000 balanced levels of arrays: a reader that recursed once per level without a bound
    // could exhaust the stack here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(ReadWithRecordText(deep).has_value());
    // Not deep, but an array takes the place of the base64 text, so the reader has to refuse a
    // nested value where it expects a string.
    EXPECT_FALSE(ReadWithRecordText(R"({"fields": {"1": {"base64": ["x"]}}})").has_value());
}

}  // namespace
