/*
 * Checks the JSON form of a stored record from both sides: the exact text the writer makes, the
 * record the reader gets back, and the message for each kind of refused document. Random records
 * go through writer and reader together, which shows that no byte or unit is lost, while the fixed
 * text pins the layout that a round trip alone could not.
 */
#include "raw_info_json.h"

#include <gtest/gtest.h>

#include <random>

#include <nlohmann/json.hpp>

#include "format_error.h"

namespace {

using KbLink::RawInfo;

using Entries = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Turns the entries into pairs that EXPECT_EQ can compare. The order is code, then extra, the
// reverse of the order in which the braces of an ErrorEntry take them.
Entries EntriesOf(const std::vector<KbLink::ErrorEntry>& errors) {
    Entries entries;
    for (const KbLink::ErrorEntry& entry : errors) {
        entries.emplace_back(entry.code, entry.extra);
    }
    return entries;
}

// Uses EXPECT throughout, so one run reports all the members that differ.
void ExpectSame(const RawInfo& actual, const RawInfo& expected) {
    EXPECT_EQ(actual.fields, expected.fields);
    EXPECT_EQ(EntriesOf(actual.errors), EntriesOf(expected.errors));
    EXPECT_EQ(actual.codes, expected.codes);
    EXPECT_EQ(actual.log, expected.log);
}

TEST(RawInfoJson, WritesTheDocumentedForm) {
    RawInfo info;
    // The keys are given out of order to show that the output sorts them as numbers: 2 comes
    // before 10, which sorting as text would reverse. The bytes 4D 61 EF are not valid UTF-8, so
    // key 12 is written as base64, "TWHv".
    info.fields = {{1, "Linux"}, {10, "7"}, {2, "64"}, {12, std::string("Ma\xEF", 3)}};
    // The first value of each entry is extra and the second is code, so the first entry is code
    // 0x1A.
    info.errors = {{0xFFFFFFFFFFFFFFFFu, 0x1A}, {0, 5}};
    info.codes = "0x0000001A+0x00000005";
    info.log = u"disk full\n";
    EXPECT_EQ(KbLinkRecord::WriteRawInfo(info), R"({
  "format": "kb_link-rawinfo",
  "version": 1,
  "fields": {
    "1": "Linux",
    "2": "64",
    "10": "7",
    "12": {
      "base64": "TWHv"
    }
  },
  "errors": [
    {
      "code": "0x0000001A",
      "extra": "0xFFFFFFFFFFFFFFFF"
    },
    {
      "code": "0x00000005",
      "extra": "0x0000000000000000"
    }
  ],
  "codes": "0x0000001A+0x00000005",
  "log": "disk full\n"
}
)");
}

TEST(RawInfoJson, WritesALogWithALoneSurrogateAsUnits) {
    RawInfo info;
    info.log = {u'a', 0xD800};
    // Parsing and dumping again drops the layout, so only the content is compared. 55296 is
    // 0xD800, a surrogate without its partner, which a JSON string cannot carry.
    EXPECT_EQ(nlohmann::json::parse(KbLinkRecord::WriteRawInfo(info))["log"].dump(), R"({"units":[97,55296]})");
}

// Makes 0 to 23 bytes. Text-like ones run from 0x20 to 0x7E, since the remainder is at most 0x5E;
// the others may be any byte and so are often not UTF-8.
std::string RandomBytes(std::mt19937& random, bool textLike) {
    std::string bytes(random() % 24, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(textLike ? 0x20 + random() % 0x5F : random());
    }
    return bytes;
}

TEST(RawInfoJson, RoundTripsAnyBytesAndUnits) {
    // The seed is fixed, so the round number in a failure is enough to find the same record again.
    std::mt19937 random(3);
    for (int round = 0; round < 500; ++round) {
        RawInfo info;
        for (int i = random() % 8; i > 0; --i) {
            info.fields[static_cast<KbLink::FieldKey>(random())] = RandomBytes(random, round % 2 == 0);
        }
        for (int i = random() % 4; i > 0; --i) {
            info.errors.push_back({static_cast<std::uint64_t>(random()) << 32 | random(), static_cast<std::uint32_t>(random())});
        }
        // A period of three against the two used for the fields lets text-like and arbitrary bytes
        // meet in all four combinations.
        info.codes = RandomBytes(random, round % 3 == 0);
        for (int i = random() % 12; i > 0; --i) {
            // Odd rounds draw from all 16-bit units, lone surrogates among them, so both forms of
            // the log are exercised.
            info.log += static_cast<char16_t>(round % 2 == 0 ? random() % 0x80 : random());
        }
        SCOPED_TRACE(round);
        ExpectSame(KbLinkRecord::ReadRawInfo(KbLinkRecord::WriteRawInfo(info)), info);
    }
}

TEST(RawInfoJson, ReadsAnAbsentMemberAsEmptyAndNumbersInEitherForm) {
    // 18446744073709551615 is the largest 64-bit value, so the reader must not pass it through a
    // signed or floating type. The second entry has no extra and gets 0.
    const RawInfo info = KbLinkRecord::ReadRawInfo(R"({"format": "kb_link-rawinfo", "version": 1,
        "errors": [{"code": 26, "extra": 18446744073709551615}, {"code": "0x5"}]})");
    EXPECT_TRUE(info.fields.empty());
    EXPECT_EQ(EntriesOf(info.errors), (Entries{{26, 0xFFFFFFFFFFFFFFFFu}, {5, 0}}));
    EXPECT_TRUE(info.codes.empty());
    EXPECT_TRUE(info.log.empty());
}

struct BadDocument {
    const char* name;
    const char* text;
    const char* message;  // a part of the message
};

// A fault inside the record is located by a path of member names and array positions from 0, as in
// errors.0.code. Faults of the JSON text itself, such as the lone surrogate escape, say "not
// JSON".
const BadDocument kBadDocuments[] = {
    {"not JSON", "{", "not JSON"},
    {"not an object", "[]", "expected an object"},
    {"another format", R"({"format": "kb_link-error", "version": 1})", "format"},
    {"no version", R"({"format": "kb_link-rawinfo"})", "version"},
    {"a later version", R"({"format": "kb_link-rawinfo", "version": 2})", "version: 2 is not known"},
    {"a misspelt member", R"({"format": "kb_link-rawinfo", "version": 1, "feilds": {}})", "feilds: unknown member"},
    {"a repeated member", R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"1": "a", "1": "b"}})",
     "appears twice"},
    {"a key with a leading zero", R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"01": "a"}})",
     "fields.01"},
    {"a key above 32 bits", R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"4294967296": "a"}})",
     "fields.4294967296"},
    {"a number as a value", R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"1": 5}})", "fields.1"},
    {"URL-safe base64", R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"1": {"base64": "--__"}}})",
     "fields.1"},
    {"a code above 32 bits", R"({"format": "kb_link-rawinfo", "version": 1, "errors": [{"code": "0x100000000"}]})",
     "errors.0.code: the value is too large"},
    {"a negative extra", R"({"format": "kb_link-rawinfo", "version": 1, "errors": [{"extra": -1}]})",
     "errors.0.extra"},
    {"a unit above 16 bits", R"({"format": "kb_link-rawinfo", "version": 1, "log": {"units": [65536]}})", "log.units"},
    {"a lone surrogate escape", R"({"format": "kb_link-rawinfo", "version": 1, "log": "\ud800"})", "not JSON"},
};

TEST(RawInfoJson, RefusesADocumentOfAnotherFormWithAMessageNamingTheMember) {
    for (const BadDocument& bad : kBadDocuments) {
        // A document that is read after all is reported and the loop goes on to the next one. An
        // exception of another type is not caught here and fails the test.
        try {
            KbLinkRecord::ReadRawInfo(bad.text);
            ADD_FAILURE() << bad.name << ": read without a fault";
        } catch (const KbLinkRecord::FormatError& error) {
            EXPECT_NE(std::string(error.what()).find(bad.message), std::string::npos)
                << bad.name << ": " << error.what();
        }
    }
}

}  // namespace
