// The stored record's writer against the JSON library's own writing of the same
// document, and its reader over the documents a record may and may not be.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "format_error.h"
#include "raw_info_json.h"
#include "text_json.h"

namespace {

using namespace std::string_literals;

// Compares two records in full. The sizes are compared first, because the loop below indexes both
// lists by the length of a.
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

// The star takes the width from digits, so Hex(26, 8) gives "0x0000001A". The longest result in
// use is 0x, 16 digits and the closing zero, 19 bytes, which fits the buffer.
std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*" PRIX64, digits, value);
    return text;
}

// The document as the JSON library's tree writes it, member by member.
std::string WrittenByTheJsonLibrary(const KbLink::RawInfo& info) {
    using KbLinkRecord::Json;
    // Starts as an object so that a record without fields is written as {}; an untouched Json
    // value would be written as null. The same holds for the array of errors below.
    Json fields = Json::object();
    for (const auto& [key, value] : info.fields) {
        fields[std::to_string(key)] = KbLinkRecord::NarrowToJson(value);
    }
    Json errors = Json::array();
    for (const KbLink::ErrorEntry& entry : info.errors) {
        // A code has 32 bits and takes 8 digits, an extra has 64 and takes 16. The padding is part
        // of the stored form.
        errors.push_back(Json{{"code", Hex(entry.code, 8)}, {"extra", Hex(entry.extra, 16)}});
    }
    // The braces become an object because each element is a pair that begins with a string. The
    // indent of 2 and the final newline belong to the text compared.
    return Json{{"format", "kb_link-rawinfo"},
                {"version", 1},
                {"fields", fields},
                {"errors", errors},
                {"codes", KbLinkRecord::NarrowToJson(info.codes)},
                {"log", KbLinkRecord::WideToJson(info.log)}}
               .dump(2) +
           "\n";
}

// Turns a refusal into an empty optional. Only FormatError counts as one; anything else leaves the
// function and fails the test.
std::optional<KbLink::RawInfo> Read(const std::string& text) {
    try {
        return KbLinkRecord::ReadRawInfo(text);
    } catch (const KbLinkRecord::FormatError&) {
        return std::nullopt;
    }
}

TEST(RawInfoWriter, WritesWhatTheJsonLibraryWrites) {
    std::vector<std::pair<const char*, KbLink::RawInfo>> records;
    records.emplace_back("empty", KbLink::RawInfo{});
    KbLink::RawInfo full;
    // The keys include both ends of the 32-bit range. The s suffix on the text for key 6 keeps
    // what follows the zero byte, where a plain literal would end. The values for 12 and
    // 4294967295 are not valid UTF-8: a sequence cut short and an encoded surrogate.
    full.fields = {{0, ""}, {1, "Windows"}, {5, "quote \" backslash \\ slash / tab \t"},
                   {6, "controls \x01\x1f\x7f\b\f\n\r and a zero \0 byte"s},
                   {12, "M\xe1"}, {13, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"}, {4294967295u, "\xed\xa0\x80"}};
    // Each entry gives extra first, then code.
    full.errors = {{0, 0x1A}, {0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFu}, {0x0123456789ABCDEFu, 5}};
    full.codes = "0x0000001A+0xFFFFFFFF+0x00000005";
    full.log = u"line 1\nline 2 \u00e9 \U0001F600";
    records.emplace_back("every kind of text", full);
    KbLink::RawInfo lossless = full;
    lossless.codes = "\xff\xfe";
    // The length is given because the text holds a zero unit, at which construction from the
    // pointer alone would stop. The 18 units take in the literal's own terminator, so the count
    // cannot grow unless the literal does.
    lossless.log = std::u16string(u"lone \xDC00 and zero \0", 18);
    records.emplace_back("texts in their lossless forms", lossless);

    for (const auto& [name, record] : records) {
        SCOPED_TRACE(name);
        // Compares whole texts, so member order, spacing and escapes must agree as well as the
        // values.
        EXPECT_EQ(KbLinkRecord::WriteRawInfo(record), WrittenByTheJsonLibrary(record));
    }
}

// Builds an expected record from its four parts, so that a table row can leave the unused ones
// empty.
KbLink::RawInfo Record(KbLink::FieldMap fields, std::vector<KbLink::ErrorEntry> errors, std::string codes,
                       std::u16string log) {
    KbLink::RawInfo info;
    info.fields = std::move(fields);
    info.errors = std::move(errors);
    info.codes = std::move(codes);
    info.log = std::move(log);
    return info;
}

// Leaves the object open: a case adds either "}" or further members and the closing brace. Used
// alone it is a document cut short.
const std::string kHead = R"({"format": "kb_link-rawinfo", "version": 1)";

TEST(RawInfoReader, ReadsEachFormOfEveryMember) {
    const std::vector<std::pair<std::string, KbLink::RawInfo>> documents = {
        {kHead + "}", {}},
        {kHead + R"(, "fields": {"1": "Windows", "12": {"base64": "TWHv"}, "4294967295": ""}})",
         Record({{1, "Windows"}, {12, "Ma\xef"}, {4294967295u, ""}}, {}, "", u"")},
        {kHead + R"(, "errors": [{"code": 26, "extra": "0xffffffffffffffff"}, {}, {"code": "0x5"}]})",
         Record({}, {{0xFFFFFFFFFFFFFFFFu, 26}, {0, 0}, {0, 5}}, "", u"")},
        {kHead + R"(, "codes": "0x0000001A", "log": {"units": [97, 55296, 0]}})",
         Record({}, {}, "0x0000001A", std::u16string(u"a\xD800\0", 3))},
        {kHead + R"(, "log": "caf\u00e9 \ud83d\ude00"})", Record({}, {}, "", u"caf\u00e9 \U0001F600")},
        {R"({"version": 1, "format": "kb_link-rawinfo"})", {}},
        {" \n" + kHead + "} \n", {}},
    };
    for (const auto& [document, expected] : documents) {
        SCOPED_TRACE(document);
        const std::optional<KbLink::RawInfo> read = Read(document);
        // Has to be an ASSERT, as the next line dereferences the result.
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(SameRecord(*read, expected));
    }
}

TEST(RawInfoReader, RefusesWhatIsNotARecordNamingTheMemberAtFault) {
    // Each row pairs a document with a part of its message. Positions count from 0, so
    // errors.1.code is in the second entry. "0x00000000000000001" is refused for its number of
    // digits, since its value is only 1. 1e400 is valid JSON, but it lies beyond what a double
    // holds, and the message still names its place.
    const std::vector<std::pair<std::string, const char*>> documents = {
        {"", "not JSON"},
        {"null", "the document: expected an object"},
        {"[]", "the document: expected an object"},
        {kHead, "not JSON"},
        {kHead + "} trailing", "not JSON"},
        {kHead + R"(, "version": 1})", "\"version\" appears twice"},
        {R"({"format": "kb_link-rawinfo", "version": 1.0})", "version: expected a number"},
        {R"({"format": "kb_link-rawinfo", "version": -1})", "version: expected a number"},
        {R"({"format": "kb_link-rawinfo"})", "version: expected a number"},
        {R"({"version": 1})", "format: expected \"kb_link-rawinfo\""},
        {kHead + R"(, "extra": 1})", "extra: unknown member"},
        {kHead + R"(, "fields": []})", "fields: expected an object"},
        {kHead + R"(, "fields": {"01": ""}})", "fields.01: a key is"},
        {kHead + R"(, "fields": {"-1": ""}})", "fields.-1: a key is"},
        {kHead + R"(, "fields": {"4294967296": ""}})", "fields.4294967296: a key is"},
        {kHead + R"(, "fields": {"1": 5}})", "fields.1: expected a string"},
        {kHead + R"(, "fields": {"1": {"base64": "TWH"}}})", "fields.1: expected a string"},
        {kHead + R"(, "fields": {"1": {"base64": "TWHv", "more": 1}}})", "fields.1: expected a string"},
        {kHead + R"(, "fields": {"1": {"base64": "TWHv", "base64": "TWHv"}}})", "\"base64\" appears twice"},
        {kHead + R"(, "errors": {}})", "errors: expected an array"},
        {kHead + R"(, "errors": [{"code": 4294967296}]})", "errors.0.code: the value is too large"},
        {kHead + R"(, "errors": [{}, {"code": "0x"}]})", "errors.1.code: expected an unsigned number"},
        {kHead + R"(, "errors": [{"code": "0x00000000000000001"}]})", "errors.0.code: expected an unsigned"},
        {kHead + R"(, "errors": [{"code": "1A"}]})", "errors.0.code: expected an unsigned"},
        {kHead + R"(, "errors": [{"code": -1}]})", "errors.0.code: expected an unsigned"},
        {kHead + R"(, "errors": [{"cod": 1}]})", "errors.0.cod: unknown member"},
        {kHead + R"(, "errors": [5]})", "errors.0: expected an object"},
        {kHead + R"(, "errors": [{}, {"extra": 1e400}]})", "errors.1.extra: the number is out of the range"},
        {kHead + R"(, "log": {"units": [1, 2, -1e400]}})", "log.units.2: the number is out of the range"},
        {kHead + R"(, "codes": 5})", "codes: expected a string"},
        {kHead + R"(, "log": {"units": [65536]}})", "log.units: each unit"},
        {kHead + R"(, "log": {"units": [-1]}})", "log.units: each unit"},
        {kHead + R"(, "log": {"units": "a"}})", "log: expected a string or {\"units\""},
        {kHead + R"(, "log": "\ud800"})", "not JSON"},
        {kHead + ", \"codes\": \"\xc3\"}", "not JSON"},
    };
    for (const auto& [document, message] : documents) {
        SCOPED_TRACE(document);
        try {
            KbLinkRecord::ReadRawInfo(document);
            // Reached only when nothing was thrown; without it a document wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << "read without a fault";
        } catch (const KbLinkRecord::FormatError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// No record is that deep, so the reader stops early rather than build the tree.
TEST(RawInfoReader, DeepDocumentsAreRefused) {
    // The brackets balance, so the text is well-formed JSON and the refusal cannot come from its
    // syntax.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(Read(deep).has_value());
    // A shallow counterpart: an array stands where the base64 text belongs, four levels in.
    EXPECT_FALSE(Read(R"({"fields": {"1": {"base64": ["x"]}}})").has_value());
}

}  // namespace
