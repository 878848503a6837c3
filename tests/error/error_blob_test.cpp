/*
 * Checks the bytes SerializeError makes of an error chain and the text EncodeErrorBlob makes of
 * those bytes. Two tests compare raw hex and so pin the layout itself; others read the blob back
 * through KbLinkDecoder and compare records, which shows what a reader of the blob gets. Errors
 * come from MakeError, or from fake records where a test needs a name list or a getter with
 * unusual behaviour. The module path is passed in as a function, so the expected values do not
 * depend on where the test program lies.
 */
#include "error/error_blob.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/error_record.h"
#include "error/utf8.h"
#include "kb_link_decoder.h"
#include "platform/platform.h"
#include "support/fake_error.h"
#include "support/link_reading.h"

namespace {

using KbLinkDecoder::BlobParam;
using KbLinkDecoder::BlobRecord;
using Records = std::vector<BlobRecord>;

std::u16string_view NoPath() { return {}; }
std::u16string_view FixedPath() { return u"C:\\Program Files\\Studio\\kb_link.dll"; }
// The path of FixedPath in the encoding the blob uses. The two literals must change together, or
// the expectations built on Module() no longer match.
constexpr const char* kFixedPathUtf8 = "C:\\Program Files\\Studio\\kb_link.dll";

std::string BlobBytes(const Common::Error& error, KbLink::ModulePathSource path = FixedPath) {
    const KbLink::ByteBuffer blob = KbLink::SerializeError(error, path);
    // The length has to be given, as the blob holds zero bytes throughout. For code 5 the bytes
    // begin 01 05 00, so a string made from the pointer alone would end after two of them.
    return std::string(reinterpret_cast<const char*>(blob.Data()), blob.Length());
}

Records BlobRecords(const Common::Error& error, KbLink::ModulePathSource path = FixedPath) {
    return KbLinkDecoder::ParseErrorBlob(BlobBytes(error, path));
}

// These build expected parameters. The letter is the kind byte found in the blob (41, 57 and 4e in
// the hex below), and the slot a kind does not use is filled with "" or 0 so that whole records
// can be compared.
BlobParam Narrow(std::string name, std::string text) { return {std::move(name), 'A', std::move(text), 0}; }
BlobParam Wide(std::string name, std::string utf8) { return {std::move(name), 'W', std::move(utf8), 0}; }
BlobParam Number(std::string name, std::int64_t value) { return {std::move(name), 'N', "", value}; }
BlobParam Module() { return Wide("$module", kFixedPathUtf8); }

TEST(SerializeError, BareHeadByteForByte) {
    const Common::Error error = Common::MakeError(5, u"");
    // Even with no path to report, the head still gets its "$module" parameter, with an empty wide
    // text.
    EXPECT_EQ(KbLinkTest::Hex(BlobBytes(error, NoPath)),
              "01"                        // format
              "05000000"                  // code
              "0000000000000000"          // extra
              "00"                        // empty text
              "246d6f64756c6500" "57" "00"  // "$module", W, empty path
              "00");                      // end of parameters
    // The first 13 bytes are format, code and extra (1 + 4 + 8). Only the text after the 57
    // differs from the blob without a path.
    EXPECT_EQ(KbLinkTest::Hex(BlobBytes(error, FixedPath)),
              "01050000000000000000000000" "00" "246d6f64756c6500" "57" +
                  KbLinkTest::Hex(kFixedPathUtf8) + "00" "00");
}

TEST(SerializeError, IntegersAreLittleEndianAndParametersKeepTheirOrder) {
    // Each integer has different bytes, so a swapped order shows: 0x80070002 becomes 02 00 07 80,
    // and -2 fills eight bytes as fe followed by seven ff. The narrow, wide and integer parameters
    // cover the three kinds, and "$module" follows the record's own three.
    const Common::Error error = Common::MakeError(
        0x8007'0002u, u"Datei \u00E9",
        {{"path", std::string("a.txt")}, {"user", std::u16string(u"\u20AC")}, {"size", std::int64_t{-2}}},
        Common::SuccessError, 0x1122'3344'5566'7788u);
    EXPECT_EQ(KbLinkTest::Hex(BlobBytes(error, NoPath)),
              "01" "02000780" "8877665544332211" "446174656920c3a900"
              "7061746800" "41" "612e74787400"
              "7573657200" "57" "e282ac00"
              "73697a6500" "4e" "feffffffffffffff"
              "246d6f64756c6500" "57" "00"
              "00");
}

TEST(SerializeError, ModuleParameterOnlyInTheHeadAndOnlyIfItNamesNoneItself) {
    const Common::Error plainCause = Common::MakeError(2, u"");
    const Common::Error namingCause = Common::MakeError(2, u"", {{"$module", std::string("cause's own")}});
    // The name stands second here, so finding it takes a look through the whole list and not just
    // at its first entry.
    const Common::Error namingHead =
        Common::MakeError(5, u"", {{"x", std::int64_t{1}}, {"$module", std::string("head's own")}}, plainCause);
    struct Case {
        const char* name;
        Common::Error error;
        Records expected;
    };
    // Expected records run from the head to the last cause. A "$module" of the head's own stays in
    // its place and no path is added; one in a cause is an ordinary parameter and does not keep
    // the head from getting the path.
    const Case cases[] = {
        {"plain chain", Common::MakeError(5, u"", {}, plainCause),
         {{5, 0, "", {Module()}}, {2, 0, "", {}}}},
        {"head names it", namingHead,
         {{5, 0, "", {Number("x", 1), Narrow("$module", "head's own")}}, {2, 0, "", {}}}},
        {"only the cause names it", Common::MakeError(5, u"", {}, namingCause),
         {{5, 0, "", {Module()}}, {2, 0, "", {Narrow("$module", "cause's own")}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlobRecords(c.error), c.expected) << c.name;
    }
}

TEST(SerializeError, NameListIsSplitAtEveryCommaAndEmptyNamesSkipped) {
    KbLinkTest::FakeContent content;
    content.code = 5;
    // Splitting gives "", "code", "", "x" and "". The three empty names must be dropped, since a
    // zero byte where a name would start marks the end of the parameters.
    content.names = ",code,,x,";
    content.values = {{"code", std::string("c")}, {"x", std::int64_t{7}}};
    EXPECT_EQ(BlobRecords(KbLinkTest::MakeFakeError(content)),
              (Records{{5, 0, "", {Narrow("code", "c"), Number("x", 7), Module()}}}));

    // Spaces belong to the name and are not trimmed. With no values set, each name falls through
    // to the integer getter and is written as the number 0.
    content.names = " a , b";
    content.values = {};
    EXPECT_EQ(BlobRecords(KbLinkTest::MakeFakeError(content)),
              (Records{{5, 0, "", {Number(" a ", 0), Number(" b", 0), Module()}}}));
}

TEST(SerializeError, BothTextGettersNullGivesTheNumber) {
    KbLinkTest::FakeContent content;
    content.code = 5;
    content.names = "count,missing";
    // The value does not fit in 32 bits, so a narrowed integer would show. "missing" has no value
    // in any form and comes out as 0, which a reader cannot tell from a real zero.
    content.values = {{"count", std::int64_t{-9'000'000'000}}};
    EXPECT_EQ(BlobRecords(KbLinkTest::MakeFakeError(content)),
              (Records{{5, 0, "", {Number("count", -9'000'000'000), Number("missing", 0), Module()}}}));
}

TEST(SerializeError, WholeChainIncludingRecordsWithCodeZero) {
    // The code 0 in the middle must not end the walk: the record behind it, with code 7 and extra
    // 3, is still written. Only the head carries "$module".
    const Common::Error error =
        Common::MakeError(5, u"a", {}, Common::MakeError(0, u"b", {}, Common::MakeError(7, u"c", {}, {}, 3)));
    EXPECT_EQ(BlobRecords(error), (Records{{5, 0, "a", {Module()}}, {0, 0, "b", {}}, {7, 3, "c", {}}}));
}

TEST(SerializeError, TextsEndAtTheirFirstZero) {
    const std::u16string text{u'a', u'b', 0, u'c'};
    const std::u16string wide{0x20AC, 0, u'x'};
    // The explicit length 5 keeps the zero inside "ab\0cd"; without it the string would be just
    // "ab" and test nothing. The "$module" text starts with a zero and so is written empty, yet it
    // still counts as named and the fixed path is not added.
    const Common::Error error = Common::MakeError(
        5, text, {{"n", std::string("ab\0cd", 5)}, {"w", wide}, {"$module", std::u16string{0, u'y'}}});
    EXPECT_EQ(BlobRecords(error), (Records{{5, 0, "ab", {Narrow("n", "ab"), Wide("w", "\xE2\x82\xAC"), Wide("$module", "")}}}));
}

TEST(SerializeError, SurrogatesAreWrittenHalfByHalf) {
    // The two units form one character, which standard UTF-8 would write as four bytes. The blob
    // holds three bytes for each half instead: D83D gives ED A0 BD and DE00 gives ED B8 80.
    const Common::Error error = Common::MakeError(5, std::u16string{0xD83D, 0xDE00}, {}, {}, 0);
    EXPECT_EQ(BlobRecords(error, NoPath),
              (Records{{5, 0, "\xED\xA0\xBD\xED\xB8\x80", {Wide("$module", "")}}}));
}

// Host kinds whose GetText does not assign: one appends to the text it is given,
// one leaves it alone when the description is empty. Each record must still carry
// only its own description.
void AppendingGetText(std::u16string& text, const Common::ErrorNode* node) {
    text += static_cast<const KbLinkTest::detail::FakeRecord*>(node)->content.text;
}
void SilentWhenEmptyGetText(std::u16string& text, const Common::ErrorNode* node) {
    const std::u16string& own = static_cast<const KbLinkTest::detail::FakeRecord*>(node)->content.text;
    if (!own.empty()) {
        text = own;
    }
}

// One text reused for all records would give "first", "first", "firstthird" with the appending
// kind, and "first" again for the second record with the silent kind. The second record has no
// description so that both show.
TEST(SerializeError, EachRecordGetsAFreshTextForItsDescription) {
    const struct {
        const char* name;
        void (*getText)(std::u16string&, const Common::ErrorNode*);
    } kinds[] = {{"Appending", AppendingGetText}, {"SilentWhenEmpty", SilentWhenEmptyGetText}};
    for (const auto& kind : kinds) {
        // The changed table must outlive the records pointing to it, because releasing them calls
        // its Destroy. It is declared before `error`, which is therefore destroyed first.
        Common::ErrorOps ops = KbLinkTest::detail::kFakeOps;
        ops.GetText = kind.getText;
        KbLinkTest::FakeContent first, second, third;
        first.code = 1;
        first.text = u"first";
        second.code = 2;
        third.code = 3;
        third.text = u"third";
        const Common::Error error = KbLinkTest::MakeFakeError(
            first, KbLinkTest::MakeFakeError(second, KbLinkTest::MakeFakeError(third)));
        for (Common::ErrorNode* node = error.Head(); node != nullptr; node = node->cause) {
            node->ops = &ops;
        }
        EXPECT_EQ(BlobRecords(error), (Records{{1, 0, "first", {Module()}}, {2, 0, "", {}}, {3, 0, "third", {}}}))
            << kind.name;
    }
}

TEST(SerializeError, ReadsTheChainWithoutTouchingIt) {
    const Common::Error error = Common::MakeError(5, u"a", {}, Common::MakeError(2, u"b"));
    const Common::Error copy = error;
    BlobBytes(error);
    // The head is held by `error` and `copy`, the cause only by the head. Any reference the call
    // took and kept would raise one of these counts.
    EXPECT_EQ(KbLinkTest::ChainCounts(error), (std::vector<std::int32_t>{2, 1}));
}

// A long chain is sized from its own records: a chain of like records ends with
// little more room than its bytes take (a few records to spare), and one whose
// records grow along the chain still carries every record whole.
TEST(SerializeError, LongChainHoldsLittleMoreThanItNeeds) {
    for (const std::size_t count : {std::size_t{20}, std::size_t{1000}}) {
        Common::Error chain = Common::MakeError(1, u"the cause");
        for (std::size_t i = 1; i < count; ++i) {
            chain = Common::MakeError(100, u"a step failed", {{"step", std::int64_t(i)}}, chain);
        }
        const KbLink::ByteBuffer blob = KbLink::SerializeError(chain, FixedPath);
        // The spare room allowed is about three average records: 15% of the length for 20 records,
        // 0.3% for 1000. Growth by doubling alone could leave almost half of the buffer unused.
        EXPECT_LE(blob.Capacity(), blob.Length() + 3 * blob.Length() / count) << count << " records";
    }

    Common::Error growing = Common::MakeError(1, u"");
    for (std::size_t i = 1; i < 200; ++i) {
        // Each new record becomes the head, so the one made with i = 199 is read first, with 1393
        // letters, and the bare cause last, with none. That is the (199 - i) * 7 checked below.
        growing = Common::MakeError(100, std::u16string(i * 7, u'x'), {}, growing);
    }
    const Records records = BlobRecords(growing, NoPath);
    ASSERT_EQ(records.size(), 200u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].text, std::string((199 - i) * 7, 'x')) << "record " << i;
    }
}

TEST(EncodeErrorBlob, EmptyWithoutAnError) {
    EXPECT_EQ(KbLink::EncodeErrorBlob(Common::SuccessError, FixedPath), "");
    // The head alone decides: with code 0 there the result is empty, although its cause has code
    // 5. SerializeError has no such check and writes records of code 0.
    EXPECT_EQ(KbLink::EncodeErrorBlob(Common::MakeError(0, u"code zero", {}, Common::MakeError(5, u"")), FixedPath), "");
}

TEST(EncodeErrorBlob, Base64UrlOfTheBlobWithTheGivenPath) {
    const Common::Error error = Common::MakeError(5, u"text", {{"n", std::int64_t{1}}});
    // Decoding the text again checks the encoding and the blob together, and the module parameter
    // shows that the path source was handed on.
    EXPECT_EQ(KbLinkDecoder::DecodeErrorBlob(KbLink::EncodeErrorBlob(error, FixedPath)),
              (Records{{5, 0, "text", {Number("n", 1), Module()}}}));
}

}  // namespace
