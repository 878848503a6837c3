// The split of a query text into records, against links the library itself
// makes from hostile texts: values are sent unescaped, so a product text, an
// extra text or an application's own field may hold what looks like the start
// of another record.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "common/error_record.h"
#include "kb_link_decoder.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"
#include "record_spans.h"
#include "support/link_fixtures.h"
#include "support/link_reading.h"
#include "token/settings.h"

namespace {

using KbLinkDecoder::DecodeFault;
using KbLinkDecoder::QueryRecord;
using KbLinkDecoder::QueryTextReading;
using Records = std::vector<QueryRecord>;
using Outcome = QueryTextReading::Outcome;

KbLinkDecoder::DecoderSettings Settings() {
    return {std::string(KbLink::BaseUrl), {{"build", KbLinkTest::BuildKey()}}, true};
}

// The records in the order GetLinkByError writes them for the test machine
// and product; the key-11 value is left empty, to be taken from the link.
Records ErrorLinkRecords(const KbLink::ProductProperty& product) {
    Records records;
    for (const auto& [key, value] : KbLinkTest::kTestMachine) {
        records.push_back({key, value});
    }
    records.push_back({11, ""});
    records.push_back({8, "12.5"});
    records.push_back({9, "4021"});
    if (!product.productText.empty()) records.push_back({5, product.productText});
    if (!product.productExtraText.empty()) records.push_back({6, product.productExtraText});
    records.push_back({10, "7"});
    return records;
}

std::string ErrorLink(const KbLink::ProductProperty& product) {
    const Common::Error error = Common::MakeError(0x1A, u"Disk full", {{"path", std::u16string(u"D:\\a.txt")}});
    std::string link;
    KbLink::BuildLinkByError(error, link, product, KbLinkTest::kTestMachine, KbLinkTest::TestModulePath);
    return link;
}

Records RecordsOf(const KbLinkDecoder::LinkReport& report) {
    Records records;
    for (const KbLinkDecoder::ReportRecord& entry : report.records) {
        records.push_back(entry.record);
    }
    return records;
}

TEST(QueryTextSplit, ErrorLinksWithHostileProductTextsReadBackAsWritten) {
    struct Case {
        const char* name;
        std::string productText;
        std::string extraText;
    };
    const Case cases[] = {
        {"a key with a leading zero", "a\";0123=\"b", "trial"},
        {"the product text's own key", "x\";5=\"y", "trial"},
        {"the product text's key in the extra text", "trial", "x\";5=\"y"},
        {"a key beyond 32 bits", "\";99999999999=\"", "\";99999999999=\""},
        {"an equals sign between quotes", "k\"=\"v", "\"=\""},
        {"a key that comes earlier", "a\";9=\"4021", "b\";8=\"12.5"},
        {"the last key again", "p", "z\";10=\"7"},
        {"quote and semicolon at the ends", "\";", "\";\";"},
        {"all of them", "a\";5=\";0123=\"\";99999999999=\"\"=\"b", "c\";5=\"\";0123=\"\";99999999999=\"\"=\"d"},
    };
    for (const Case& c : cases) {
        KbLink::ProductProperty product = KbLinkTest::TestProduct();
        product.productText = c.productText;
        product.productExtraText = c.extraText;
        const std::string link = ErrorLink(product);
        Records expected = ErrorLinkRecords(product);
        const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(link, Settings());
        ASSERT_TRUE(result.report) << c.name << ": " << result.message;
        const Records read = RecordsOf(*result.report);
        ASSERT_EQ(read.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < read.size(); ++i) {
            if (expected[i].key == 11) {
                EXPECT_EQ(read[i].key, 11u) << c.name;
                EXPECT_EQ(KbLinkDecoder::DecodeErrorBlob(read[i].value).front().code, 0x1Au) << c.name;
            } else {
                EXPECT_EQ(read[i], expected[i]) << c.name << ", record " << i;
            }
        }
    }
}

// The log's value, written with OpenSSL's base64 rather than the library's.
std::string LogValue(std::u16string_view log) {
    std::string bytes;
    for (char16_t unit : log) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

// A stored record as the library replays it: its fields, then the codes
// (key 15) and the log (key 19).
struct Stored {
    KbLink::RawInfo info;
    std::string link;
};

Stored StoredLink(const KbLink::FieldMap& ownFields, std::u16string log = u"saved") {
    Stored stored;
    stored.info.fields = ownFields;
    stored.info.codes = "0x0000001A+0x00000005";
    stored.info.log = std::move(log);
    KbLink::BuildLinkByRawInfo(stored.info, stored.link, KbLinkTest::TestProduct(), KbLinkTest::kTestMachine);
    return stored;
}

Records StoredLinkRecords(const Stored& stored) {
    Records records;
    for (const auto& [key, value] : stored.info.fields) {
        if (!value.empty()) records.push_back({key, value});
    }
    if (stored.info.fields.count(15) == 0) records.push_back({15, stored.info.codes});
    if (!stored.info.log.empty()) records.push_back({19, LogValue(stored.info.log)});
    return records;
}

TEST(QueryTextSplit, StoredRecordsWithHostileFieldsReadBackAsWritten) {
    struct Case {
        const char* name;
        KbLink::FieldMap fields;
        std::u16string log;
    };
    const Case cases[] = {
        {"a product text with a leading-zero key", {{5, "a\";0123=\"b"}}, u"saved"},
        {"a product text with its own key", {{5, "x\";5=\"y"}}, u"saved"},
        {"a product text with a key beyond 32 bits", {{5, "\";99999999999=\""}}, u"saved"},
        {"a product text with an earlier key", {{5, "x\";4=\"0x0409"}}, u"saved"},
        {"a product text with a later key the record holds", {{5, "x\";8=\"1.0"}}, u"saved"},
        {"an application key that names the codes", {{100, "v\";15=\"0x00000001"}}, u"saved"},
        {"a key 19 of the record's own that is not a log", {{19, "plain \"text\""}}, u"saved"},
        {"a key 19 of the record's own that is a log", {{19, "eAA="}}, u"saved"},
        {"a key 11 of the record's own that is not a blob", {{11, "not a blob"}}, u"saved"},
        {"a key 15 of the record's own", {{15, "mine"}}, u"saved"},
        {"application keys around the product's", {{7, "seven\";3=\"x"}, {4294967295u, "\";"}}, u"saved"},
    };
    for (const Case& c : cases) {
        const Stored stored = StoredLink(c.fields, c.log);
        const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(stored.link, Settings());
        EXPECT_TRUE(result.report) << c.name << ": " << result.message;
        if (result.report) {
            EXPECT_EQ(RecordsOf(*result.report), StoredLinkRecords(stored)) << c.name;
        }
    }
}

TEST(QueryTextSplit, AKey19ThatIsNotALogIsKeptAsTextWithANote) {
    const Stored stored = StoredLink({{19, "plain text"}});
    const KbLinkDecoder::LinkReport report = KbLinkDecoder::ReadLink(stored.link, Settings());
    const KbLinkDecoder::ReportRecord* own = nullptr;
    for (const KbLinkDecoder::ReportRecord& entry : report.records) {
        if (entry.record.key == 19 && own == nullptr) own = &entry;
    }
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->log);
    ASSERT_TRUE(own->notLog);
    EXPECT_NE(own->notLog->find("malformed-value"), std::string::npos);
    ASSERT_NE(report.Log(), nullptr);
    EXPECT_EQ(*report.Log(), u"saved");
    // Without the setting a reader refuses it, as it refuses a key 11 that is not a blob.
    KbLinkDecoder::DecoderSettings strict = Settings();
    strict.keepValueThatIsNotABlob = false;
    EXPECT_EQ(KbLinkDecoder::TryReadLink(stored.link, strict).fault, DecodeFault::MalformedValue);
}

// Texts the library writes for two different inputs: two readings fit, each
// splitting where the other cannot.
TEST(QueryTextSplit, ATrulyAmbiguousTextIsAmbiguousNotAWrongKey) {
    KbLink::ProductProperty product = KbLinkTest::TestProduct();
    product.productText = "a\";6=\"b";  // or the product text "a" and the extra text `b";6="trial`
    struct Case {
        const char* name;
        std::string link;
    };
    const Case cases[] = {
        {"the extra text's key in the product text", ErrorLink(product)},
        // Or the product text `x";7="y` and an application key 6, or `x` and a key 7 `y";6="z`.
        {"two later keys in the product text", StoredLink({{5, "x\";7=\"y\";6=\"z"}}).link},
        // Or the product text `Studio";100="v` and a key 19 of the record's own.
        {"an application key holding a key 19 before the log", StoredLink({{100, "v\";19=\"AAAA"}}).link},
    };
    for (const Case& c : cases) {
        const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(c.link, Settings());
        EXPECT_FALSE(result.report) << c.name;
        EXPECT_EQ(result.fault, DecodeFault::Ambiguous) << c.name;
    }
}

// A key-14 value, spliced into the texts below.
#define TEST_INSTANCE_ID "6B29FC40-CA47-4067-B31D-00DD010662DA"

TEST(ReadQueryText, TellsTheOutcomesApart) {
    struct Case {
        const char* text;
        Outcome outcome;
        Records records;
    };
    const Case cases[] = {
        {"", Outcome::One, {}},
        {"9=\"77\";", Outcome::One, {{9, "77"}}},
        // Where a split fits, it is taken: the rest merely joins records.
        {"5=\"a\";6=\"b\";10=\"3\";", Outcome::One, {{5, "a"}, {6, "b"}, {10, "3"}}},
        // A value of the library's own form never holds a quote.
        {"1=\"Windows\";4=\"0x0407\";8=\"1.0\";9=\"2\";10=\"3\";", Outcome::One,
         {{1, "Windows"}, {4, "0x0407"}, {8, "1.0"}, {9, "2"}, {10, "3"}}},
        // A link from an error: machine keys, then 11, 8, 9, 5, 6, 10.
        {"2=\"64\";11=\"AQ==\";8=\"1.0\";9=\"2\";5=\"p\";6=\"e\";10=\"3\";", Outcome::One,
         {{2, "64"}, {11, "AQ=="}, {8, "1.0"}, {9, "2"}, {5, "p"}, {6, "e"}, {10, "3"}}},
        // A stored record's fields, its codes and its log; its own key 19 first.
        {"5=\"p\";19=\"own\";15=\"0x00000001\";19=\"eAA=\";", Outcome::One,
         {{5, "p"}, {19, "own"}, {15, "0x00000001"}, {19, "eAA="}}},
        {"5=\"x\";7=\"y\";6=\"z\";", Outcome::Several, {}},
        {"9=\"1\";8=\"2\";", Outcome::NoKnownOrder, {}},
        {"5=\"a\";5=\"b\";", Outcome::One, {{5, "a\";5=\"b"}}},
        {"15=\"0x00000001\";15=\"0x00000002\";", Outcome::NoKnownOrder, {}},
        {"19=\"eAA=\";15=\"0x00000001\";", Outcome::One, {{19, "eAA="}, {15, "0x00000001"}}},
        // Key 11 of a link from an error and the log after a stored record's
        // codes are strict base64url, the log of an even number of bytes. (A
        // word key comes first, since a text key would swallow the rest.)
        {"14=\"" TEST_INSTANCE_ID "\";11=\"Zg==\";8=\"1.0\";9=\"2\";10=\"3\";", Outcome::One,
         {{14, TEST_INSTANCE_ID}, {11, "Zg=="}, {8, "1.0"}, {9, "2"}, {10, "3"}}},
        {"14=\"" TEST_INSTANCE_ID "\";11=\"Zh==\";8=\"1.0\";9=\"2\";10=\"3\";", Outcome::NoKnownOrder, {}},
        {"14=\"" TEST_INSTANCE_ID "\";11=\"Zg=\";8=\"1.0\";9=\"2\";10=\"3\";", Outcome::NoKnownOrder, {}},
        {"18=\"Log\";15=\"0x00000001\";19=\"eAA=\";", Outcome::One,
         {{18, "Log"}, {15, "0x00000001"}, {19, "eAA="}}},
        {"18=\"Log\";15=\"0x00000001\";19=\"eAB=\";", Outcome::NoKnownOrder, {}},
        {"18=\"Log\";15=\"0x00000001\";19=\"Zg==\";", Outcome::NoKnownOrder, {}},
        {"18=\"Log\";15=\"0x00000001\";19=\"eA+/\";", Outcome::NoKnownOrder, {}},
        {"18=\"Log\";15=\"0x0000001\";19=\"eAA=\";", Outcome::NoKnownOrder, {}},
        {"x", Outcome::NotRecords, {}},
        {"1=\"open", Outcome::NotRecords, {}},
        {"1=\"\";", Outcome::NotRecords, {}},
        {"01=\"v\";", Outcome::NotRecords, {}},
        {"4294967296=\"v\";", Outcome::NotRecords, {}},
    };
    for (const Case& c : cases) {
        const QueryTextReading reading = KbLinkDecoder::ReadQueryText(c.text);
        EXPECT_EQ(reading.outcome, c.outcome) << c.text;
        EXPECT_EQ(reading.records, c.records) << c.text;
    }
}

// Thousands of record-like openings inside one value that no split can use:
// the reading stays the one the library wrote.
TEST(ReadQueryText, OpeningsThatNoSplitCanUseAreNoChoice) {
    std::string value;
    for (int i = 0; i < 20000; ++i) value += "a\";5=\"";
    const QueryTextReading reading = KbLinkDecoder::ReadQueryText("5=\"" + value + "b\";8=\"1.0\";");
    ASSERT_EQ(reading.outcome, Outcome::One);
    EXPECT_EQ(reading.records, (Records{{5, value + "b"}, {8, "1.0"}}));
}

// Where every opening is a real choice, the choices are weighed up to a bound
// and the text is then refused as ambiguous, saying why, rather than read
// for minutes.
TEST(ReadQueryText, TooManyChoicesAreAmbiguousAndSaySo) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string(100 + i) + "=\"v\";";
    text += "99999=\"a\";5=\"b\";";
    const QueryTextReading reading = KbLinkDecoder::ReadQueryText(text);
    EXPECT_EQ(reading.outcome, Outcome::Several);
    EXPECT_TRUE(reading.tooManyChoices);
    // Without the record-like text the same records are no choice.
    text.resize(text.size() - std::string("5=\"b\";").size());
    EXPECT_EQ(KbLinkDecoder::ReadQueryText(text).outcome, Outcome::One);
}

// A long key-11 value is checked many characters at a time: every byte, put
// where a whole group of characters is checked at once, must be told a
// base64url digit or not exactly as the alphabet says.
TEST(ReadQueryText, ALongValueOfTheLibrarysFormHoldsOnlyBase64UrlDigits) {
    const auto isDigit = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    for (int byte = 1; byte < 256; ++byte) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{17}, std::size_t{31}, std::size_t{40}}) {
            std::string value(44, 'A');
            value[at] = static_cast<char>(byte);
            const std::string text =
                "14=\"" TEST_INSTANCE_ID "\";11=\"" + value + "\";8=\"1.0\";9=\"2\";10=\"3\";";
            const Outcome expected = isDigit(static_cast<unsigned char>(byte)) ? Outcome::One : Outcome::NoKnownOrder;
            EXPECT_EQ(KbLinkDecoder::ReadQueryText(text).outcome, expected) << "byte " << byte << " at " << at;
        }
    }
}

// The reader takes the reading that ends every value at its first possible
// place in one walk when that reading fits, and searches only otherwise. The
// search alone is the reference: on every text both must give the same
// outcome and the same records. The texts are made of the pieces a record and
// a hostile value are made of, so that quotes, semicolons and openings fall
// inside values, at their starts and at their ends.
TEST(ReadQueryText, ThePlainWalkAgreesWithTheSearch) {
    using KbLinkDecoder::detail::RecordSpan;
    using KbLinkDecoder::detail::SpanReading;
    const char* const pieces[] = {
        "1=\"", "2=\"", "5=\"", "6=\"", "8=\"", "9=\"", "10=\"", "11=\"", "14=\"", "15=\"", "18=\"", "19=\"",
        "100=\"", "\";", "\"", ";", "a", "64", "1.0", "3", "AQ==", "eAA=", "0x00000001", TEST_INSTANCE_ID,
    };
    std::mt19937 random(20261225);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 14);
    std::size_t read = 0;
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
        // Most texts of random pieces are not records; ending with `";` makes more of them so.
        if (i % 2 == 0) text += "\";";
        std::vector<RecordSpan> walked;
        std::vector<RecordSpan> searched;
        const SpanReading byWalk = KbLinkDecoder::detail::ReadRecordSpans(text, walked);
        const SpanReading bySearch = KbLinkDecoder::detail::SearchRecordSpans(text, searched);
        ASSERT_EQ(byWalk.outcome, bySearch.outcome) << text;
        ASSERT_EQ(byWalk.tooManyChoices, bySearch.tooManyChoices) << text;
        ASSERT_EQ(walked.size(), searched.size()) << text;
        for (std::size_t r = 0; r < walked.size(); ++r) {
            ASSERT_EQ(walked[r].key, searched[r].key) << text;
            ASSERT_EQ(walked[r].valueStart, searched[r].valueStart) << text;
            ASSERT_EQ(walked[r].valueLength, searched[r].valueLength) << text;
        }
        read += byWalk.outcome == Outcome::One && !walked.empty() ? 1 : 0;
    }
    // The pieces make records often enough for the comparison to mean something.
    EXPECT_GT(read, 1000u);
}

}  // namespace
