// The visit's own functions: the codes and fields taken from a link's report,
// the UTC day and hour texts, CSV fields and the run hash.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <ctime>

#include "csv_export.h"
#include "run_hash.h"
#include "visit_from_report.h"
#include "visit_store.h"

namespace KbLinkStoreTest {
namespace {

using namespace KbLinkStore;
using KbLinkDecoder::BlobRecord;
using KbLinkDecoder::LinkReport;
using KbLinkDecoder::ReportRecord;

// Leaves the chain unset, so the report sees a plain key and value. Tests that need a decoded
// chain go through Chain instead.
ReportRecord Field(std::uint32_t key, const std::string& value) {
    ReportRecord record;
    record.record = {key, value};
    return record;
}

// Puts the decoded chain straight into the record under key 11, so no real blob has to be decoded
// and the value "blob" is only filler.
ReportRecord Chain(const std::vector<std::uint32_t>& codes) {
    ReportRecord record = Field(11, "blob");
    // The chain must exist before push_back reaches through it. With an empty list of codes it
    // stays present but empty, which differs from a record without a chain.
    record.chain.emplace();
    for (std::uint32_t code : codes) {
        BlobRecord blob;
        blob.code = code;
        blob.text = "a description";
        record.chain->push_back(blob);
    }
    return record;
}

// A visit keeps the codes the decoder reads, whichever way the link carries them.
TEST(VisitCodes, ChainFirstElseStoredRecordCodes) {
    struct Case {
        const char* name;
        std::vector<ReportRecord> records;
        std::vector<std::uint32_t> codes;
    };
    // Key 15 is read as a whole or not at all: "0x00000005+text" yields no codes rather than {5}.
    // Nine hex digits are refused because they would not fit in 32 bits. In the case with both
    // sources the chain comes second, so its win can't come from record order.
    const Case cases[] = {
        {"chain, head first", {Chain({0x1A, 5, 0x80070070})}, {0x1A, 5, 0x80070070}},
        {"key 15 of a stored record", {Field(15, "0x00000005+0x00000002")}, {5, 2}},
        {"key 15 of one code", {Field(15, "0x8007000E")}, {0x8007000E}},
        {"the chain wins over key 15", {Field(15, "0x00000002"), Chain({0x1A})}, {0x1A}},
        {"key 15 that is not codes", {Field(15, "0x00000005+text")}, {}},
        {"key 15 with an empty part", {Field(15, "0x00000005+")}, {}},
        {"key 15 with too many digits", {Field(15, "0x123456789")}, {}},
        {"neither", {Field(5, "Example")}, {}},
    };
    for (const Case& c : cases) {
        LinkReport report;
        report.records = c.records;
        EXPECT_EQ(report.ChainCodes(), c.codes) << c.name;
    }
    // Each code is padded to eight uppercase hex digits and joined with a plus sign, the same form
    // the key 15 cases above are parsed from.
    EXPECT_EQ(CodesText({0x1A, 5}), "0x0000001A+0x00000005");
}

TEST(VisitFromReport, KeepsTheListedFieldsAndHandsOnTheInstanceId) {
    LinkReport report;
    // Keys 12, 13 and 19 carry values here, but the expected visit sets nothing for them. Since
    // the whole visit is compared, copying one of them into a compared field would fail the test.
    report.records = {Field(1, "Windows"),     Field(2, "64"),       Field(3, "10.0.19045"),
                      Field(4, "0x0407"),      Field(5, "Example"),  Field(6, "extra"),
                      Field(8, "12.5"),        Field(9, "4021"),     Field(10, "7"),
                      Chain({0x1A, 5}),        Field(12, "Firmware maker"),
                      Field(13, "Board"),      Field(14, "6F9619FF-8B86-4011-B42D-00C04FC964FF"),
                      Field(19, "bG9n")};
    const PendingVisit pending = VisitFromReport(&report, Outcome::Article, "https://kb.example.com/a", 1798210799);
    Visit expected;
    // 1798210799 is 3599 seconds past 1798207200, the last second of that hour, so rounding to the
    // nearest hour instead of down would be caught.
    expected.hour = 1798207200;
    expected.outcome = Outcome::Article;
    expected.article = "https://kb.example.com/a";
    expected.codes = "0x0000001A+0x00000005";
    expected.headCode = 0x1A;
    expected.productVersion = "12.5";
    expected.productBuild = "4021";
    expected.productText = "Example";
    expected.extraText = "extra";
    expected.productNumber = "7";
    expected.osName = "Windows";
    expected.osVersion = "10.0.19045";
    expected.osBitness = "64";
    expected.uiLanguage = "0x0407";
    EXPECT_EQ(pending.visit, expected);
    // The instance id and the exact second are handed on beside the visit, while the visit itself
    // holds only the hour.
    EXPECT_EQ(pending.instanceId, "6F9619FF-8B86-4011-B42D-00C04FC964FF");
    EXPECT_EQ(pending.at, 1798210799);
}

TEST(VisitFromReport, DamagedLinkKeepsOnlyHourAndOutcome) {
    // A null report is accepted for this outcome, and the article argument must not reach the
    // visit: expected.article keeps its default.
    const PendingVisit pending = VisitFromReport(nullptr, Outcome::DamagedLink, "ignored", 1798210799);
    Visit expected;
    expected.hour = 1798207200;
    expected.outcome = Outcome::DamagedLink;
    EXPECT_EQ(pending.visit, expected);
    EXPECT_TRUE(pending.instanceId.empty());
}

// The C library's calendar is the reference for the day texts.
TEST(DayText, AgreesWithTheCLibrary) {
    // Runs from 1900-01-01 into late 2199, which takes in 1900 and 2100, no leap years, and 2000,
    // which is one. The step of 37 days shifts the day of the month from one pass to the next.
    for (std::int64_t day = -25567; day < 84000; day += 37) {
        // Five hours into the day makes the rounding matter before 1970: day -1 gives -68400
        // seconds, which must floor to -1, where plain integer division would give 0.
        const std::time_t seconds = static_cast<std::time_t>(day * SecondsPerDay + 5 * 3600);
        std::tm parts{};
        gmtime_r(&seconds, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
        ASSERT_EQ(DayText(day), text) << day;
        ASSERT_EQ(ParseDayText(text), day) << text;
        ASSERT_EQ(DayNumber(seconds), day);
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:00:00Z", &parts);
        // 1234 seconds later it is 05:20:34, which must fall back to 05:00:00, for times before
        // 1970 as well.
        ASSERT_EQ(HourText(HourStart(seconds + 1234)), text);
    }
}

TEST(DayText, RefusesWhatIsNotADay) {
    for (const char* text : {"2026-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-1-01", "26-01-01",
                             "2026/01/01", "2026-01-0x", ""}) {
        EXPECT_FALSE(ParseDayText(text)) << text;
    }
    EXPECT_TRUE(ParseDayText("2024-02-29"));
    EXPECT_TRUE(ParseDayText("2000-02-29"));
    // A century year is a leap year only when 400 divides it, so 2000 has a 29 February and 1900
    // does not.
    EXPECT_FALSE(ParseDayText("1900-02-29"));
}

TEST(CsvField, QuotesOnlyWhatRfc4180Needs) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain text", "plain text"},  {"", ""},
        {"a,b", "\"a,b\""},            {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""}, {"lf\nonly", "\"lf\nonly\""},
    };
    // A comma, a quote or a line break puts the field in quotes, and inner quotes are doubled. A
    // lone line feed is enough, and an empty text stays empty rather than becoming a quoted pair.
    for (const auto& [text, field] : cases) {
        EXPECT_EQ(CsvField(text), field) << text;
    }
}

// HMAC as RFC 2104 builds it, from SHA-256 alone: the reference for RunHash.
std::string ReferenceHmacSha256(const std::string& key, const std::string& message) {
    auto sha256 = [](const std::string& bytes) {
        unsigned char digest[32];
        unsigned int size = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
        return std::string(reinterpret_cast<const char*>(digest), size);
    };
    // 64 bytes is the SHA-256 block size. Pad bytes beyond the key stay as they are, which equals
    // padding the key with zeros. The key must not exceed 64 bytes, since it is not hashed down
    // first; the tests pass 32.
    std::string inner(64, '\x36');
    std::string outer(64, '\x5c');
    for (std::size_t i = 0; i < key.size(); ++i) {
        inner[i] = static_cast<char>(inner[i] ^ key[i]);
        outer[i] = static_cast<char>(outer[i] ^ key[i]);
    }
    const std::string digest = sha256(outer + sha256(inner + message));
    std::string hex;
    // The unsigned type keeps byte >> 4 within 0 to 15; a signed char above 0x7F would give a
    // negative index.
    for (unsigned char byte : digest) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
    }
    return hex;
}

TEST(RunHash, IsHmacSha256OfTheInstanceIdUnderTheDayKey) {
    const std::string keyHex = FreshRunKey();
    ASSERT_EQ(keyHex.size(), 64u);
    EXPECT_NE(FreshRunKey(), keyHex);
    std::string key;
    // The HMAC key is the 32 raw bytes, not their hex text, so each pair of digits becomes one
    // byte.
    for (std::size_t i = 0; i < 64; i += 2) {
        key += static_cast<char>(std::stoi(keyHex.substr(i, 2), nullptr, 16));
    }
    for (const std::string id : {"6F9619FF-8B86-4011-B42D-00C04FC964FF", "", "x"}) {
        EXPECT_EQ(RunHash(keyHex, id), ReferenceHmacSha256(key, id)) << id;
    }
    EXPECT_THROW(RunHash("abcd", "id"), StoreError);
    // This key has the right length but is not hex, so a length check alone would not refuse it.
    EXPECT_THROW(RunHash(std::string(64, 'g'), "id"), StoreError);
}

TEST(RunHash, TheLinkDigestIsHmacSha256OfItsPrefixAndTheLinksSha256) {
    const std::string keyHex = FreshRunKey();
    std::string key;
    for (std::size_t i = 0; i < 64; i += 2) {
        key += static_cast<char>(std::stoi(keyHex.substr(i, 2), nullptr, 16));
    }
    for (const std::string text : {"1=Windows&2=64&8=12.5&14=6F9619FF-8B86-4011-B42D-00C04FC964FF", "", "x"}) {
        unsigned char sha[32];
        unsigned int size = 0;
        ASSERT_EQ(EVP_Digest(text.data(), text.size(), sha, &size, EVP_sha256(), nullptr), 1);
        // The size is passed because the raw digest may contain zero bytes, which would otherwise
        // end the string early.
        const std::string textHash(reinterpret_cast<const char*>(sha), size);
        EXPECT_EQ(LinkTextHash(text), textHash);
        // The message is the 18 prefix bytes, one zero byte and the 32 raw digest bytes, 51 in
        // all. The zero is added as a char, because appending the literal "\0" would add nothing.
        EXPECT_EQ(LinkDigest(keyHex, textHash),
                  ReferenceHmacSha256(key, std::string("kblink link visits", 18) + '\0' + textHash))
            << text;
        // Apart from the run hashes: neither of the text nor of its hash.
        EXPECT_NE(LinkDigest(keyHex, textHash), RunHash(keyHex, text));
        EXPECT_NE(LinkDigest(keyHex, textHash), RunHash(keyHex, textHash));
    }
    EXPECT_THROW(LinkDigest("abcd", LinkTextHash("x")), StoreError);
}

TEST(OpenStore, KnowsTheSchemesAndNothingElse) {
    EXPECT_TRUE(IsStoreUrl("sqlite:visits.sqlite"));
    EXPECT_TRUE(IsStoreUrl("postgresql://db.example.com/visits"));
    EXPECT_TRUE(IsStoreUrl("postgres:///visits"));
    // Both functions must agree on what is refused, including "sqlite:" with no path after it. The
    // accepted URLs above are only classified, not opened, so the test needs no database.
    for (const char* url : {"none", "sqlite:", "mysql://x", "visits.sqlite", ""}) {
        EXPECT_FALSE(IsStoreUrl(url)) << url;
        EXPECT_THROW(OpenStore(url), StoreError) << url;
    }
}

}  // namespace
}  // namespace KbLinkStoreTest
