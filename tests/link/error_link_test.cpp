/*
 * Tests the two ways an error chain leaves the program: written straight into a link, or captured
 * into a RawInfo from which a link can be built later. Most tests pass a fixed machine, product
 * and module path to the inner functions, so the results can be compared with literals. The tests
 * of the exported operations instead compare them with the inner functions run on what this
 * process loaded. Link and Capture take their target by value and return it, so a test can seed it
 * with older content or feed one result into the next call. Several tests also read the chain's
 * reference counts to see that a call gives back each reference it takes.
 */
#include "link/error_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/error_record.h"
#include "error/utf8.h"
#include "fields/field_keys.h"
#include "kb_link_decoder.h"
#include "lifecycle/library_state.h"
#include "link/raw_info_link.h"
#include "platform/platform.h"
#include "support/fake_error.h"
#include "support/link_fixtures.h"
#include "support/link_reading.h"
#include "token/settings.h"

namespace {

using KbLinkDecoder::BlobRecord;
using KbLinkDecoder::QueryRecord;
using KbLinkTest::ChainCounts;
using Counts = std::vector<std::int32_t>;
using Keys = std::vector<unsigned>;

const KbLink::FieldMap& kMachine = KbLinkTest::kTestMachine;

KbLink::ProductProperty Product() { return KbLinkTest::TestProduct(); }

std::string Link(const Common::Error& error, std::string link = {}) {
    KbLink::BuildLinkByError(error, link, Product(), kMachine, KbLinkTest::TestModulePath);
    return link;
}

// A chain of codes 5 and 2 with companion values, the head with a parameter.
Common::Error TwoRecordChain() {
    // The head's companion value needs more than 32 bits: cut to 32 it would read 1, and the
    // comparisons below would fail. The inner record passes SuccessError as its cause only to
    // reach the companion argument after it.
    return Common::MakeError(5, u"outer", {{"file", std::string("a.txt")}},
                             Common::MakeError(2, u"inner", {}, Common::SuccessError, 0xBEEF), 0x1'0000'0001u);
}

TEST(GetLinkByError, RecordsInOrderWithTheWholeChainUnderKey11) {
    const Common::Error error = TwoRecordChain();
    const std::string link = Link(error);
    ASSERT_EQ(link.rfind(KbLink::BaseUrl, 0), 0u);
    const std::vector<QueryRecord> records = KbLinkTest::RecordsOf(link);
    // The order is part of the expectation and is not numeric: the machine's keys 1, 2, 4 and 14
    // come first, then the chain under 11, then the product's 8, 9, 5, 6 and 10.
    EXPECT_EQ(KbLinkTest::KeysOf(link), (Keys{1, 2, 4, 14, 11, 8, 9, 5, 6, 10}));

    ASSERT_EQ(records.size(), 10u);
    // Index 4 is the record under key 11. The module path appears as an extra parameter of the
    // head alone, after the head's own "file"; the inner record gets none.
    EXPECT_EQ(KbLinkDecoder::DecodeErrorBlob(records[4].value),
              (std::vector<BlobRecord>{
                  {5, 0x1'0000'0001u, "outer", {{"file", 'A', "a.txt", 0}, {"$module", 'W', KbLinkTest::kTestModulePathUtf8, 0}}},
                  {2, 0xBEEF, "inner", {}},
              }));
    EXPECT_EQ(std::vector<QueryRecord>(records.begin() + 5, records.end()), (std::vector<QueryRecord>{
                                                                                {8, "12.5"},
                                                                                {9, "4021"},
                                                                                {5, "Studio"},
                                                                                {6, "trial"},
                                                                                {10, "7"},
                                                                            }));
    // One count per record, head first: each is back to the single reference it had before the
    // link was built.
    EXPECT_EQ(ChainCounts(error), (Counts{1, 1}));
}

TEST(GetLinkByError, WithoutAnErrorOnlyMachineAndProductKeys) {
    struct Case {
        const char* name;
        Common::Error error;
    };
    // The second case has a cause with code 5, yet key 11 is still expected to be missing: a head
    // with code 0 counts as no error, whatever follows it.
    const Case cases[] = {
        {"no error", Common::SuccessError},
        {"head with code 0", Common::MakeError(0, u"ignored", {}, Common::MakeError(5, u""))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KbLinkTest::KeysOf(Link(c.error)), (Keys{1, 2, 4, 14, 8, 9, 5, 6, 10})) << c.name;
    }
}

TEST(GetLinkByError, OldContentOfTheLinkIsDiscarded) {
    const Common::Error error = TwoRecordChain();
    EXPECT_EQ(Link(error, "left over from before"), Link(error));
}

TEST(GetLinkByError, ExportedOperationUsesThisProcesssMachineFieldsAndModule) {
    const Common::Error error = TwoRecordChain();
    std::string exported;
    KbLink::GetLinkByError(error, exported, Product());
    std::string built;
    // Both links must come from the same process state, since the machine facts and module path
    // differ between machines; for that reason the two are compared with each other and not with a
    // literal.
    KbLink::BuildLinkByError(error, built, Product(), KbLink::MachineFields(), KbLink::LoadedModulePath);
    EXPECT_EQ(exported, built);
    // The path read once at load is the one the system names now.
    EXPECT_EQ(KbLink::LoadedModulePath(), KbLink::Platform::GetModulePath());
}

KbLink::RawInfo Capture(const Common::Error& error, KbLink::RawInfo info = {}) {
    KbLink::CaptureRawInfo(error, info, Product(), kMachine);
    return info;
}

// What a capture stores for the test machine and product. Unlike a direct link it has neither key
// 6, the product's extra text, nor key 11, the encoded chain.
const KbLink::FieldMap kCapturedFields{
    {1, "Linux"}, {2, "64"}, {4, "0x0409"}, {5, "Studio"}, {8, "12.5"}, {9, "4021"}, {10, "7"},
    {14, "6B29FC40-CA47-4067-B31D-00DD010662DA"},
};

// The entries as (extra, code) pairs, which compare and print.
using Entries = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
Entries EntriesOf(const KbLink::RawInfo& info) {
    Entries entries;
    for (const KbLink::ErrorEntry& entry : info.errors) {
        entries.emplace_back(entry.extra, entry.code);
    }
    return entries;
}

TEST(GetRawInfoByError, CapturesFieldsAndCodesButNoBlob) {
    const Common::Error error = TwoRecordChain();
    KbLink::RawInfo info;
    // One key the capture does not write and one it does: the first must vanish and the second
    // must be overwritten. The log is a separate member and must survive.
    info.fields = {{KbLink::KeyLogText, "dropped"}, {KbLink::KeyProductText, "replaced"}};
    info.log = u"kept";
    info = Capture(error, info);
    EXPECT_EQ(info.fields, kCapturedFields);
    EXPECT_EQ(info.codes, "0x00000005+0x00000002");
    EXPECT_EQ(EntriesOf(info), (Entries{{0x1'0000'0001u, 5}, {0xBEEF, 2}}));
    EXPECT_EQ(info.log, u"kept");
    EXPECT_EQ(ChainCounts(error), (Counts{1, 1}));
}

TEST(GetRawInfoByError, StopsAtTheFirstRecordWithCodeZero) {
    // The chain is 5, 0, 7. The walk ends at the 0, so the 7 behind it is not captured although it
    // is a real code.
    const Common::Error error =
        Common::MakeError(5, u"", {}, Common::MakeError(0, u"", {}, Common::MakeError(7, u"")));
    const KbLink::RawInfo info = Capture(error);
    EXPECT_EQ(info.codes, "0x00000005");
    EXPECT_EQ(EntriesOf(info), (Entries{{0, 5}}));
    EXPECT_EQ(ChainCounts(error), (Counts{1, 1, 1}));

    const KbLink::RawInfo none = Capture(Common::SuccessError);
    // Without an error the machine and product fields are still filled in; only the codes and
    // entries stay empty.
    EXPECT_EQ(none.fields, kCapturedFields);
    EXPECT_EQ(none.codes, "");
    EXPECT_TRUE(none.errors.empty());
}

TEST(GetRawInfoByError, TwiceAppendsCodesAndEntries) {
    const Common::Error error = TwoRecordChain();
    // The inner call's record becomes the outer call's starting point. Fields are replaced, so
    // they equal those of one capture, while codes and entries grow from two to four, with a "+"
    // joining the old codes to the new.
    const KbLink::RawInfo info = Capture(error, Capture(error));
    EXPECT_EQ(info.fields, kCapturedFields);
    EXPECT_EQ(info.codes, "0x00000005+0x00000002+0x00000005+0x00000002");
    EXPECT_EQ(EntriesOf(info), (Entries{{0x1'0000'0001u, 5}, {0xBEEF, 2}, {0x1'0000'0001u, 5}, {0xBEEF, 2}}));
}

TEST(GetRawInfoByError, EmptyProductTextIsStored) {
    KbLink::ProductProperty product = Product();
    product.productText.clear();
    KbLink::RawInfo info;
    KbLink::CaptureRawInfo(TwoRecordChain(), info, product, kMachine);
    // The key must be present with an empty value, which is not the same as being left out.
    ASSERT_EQ(info.fields.count(KbLink::KeyProductText), 1u);
    EXPECT_EQ(info.fields.at(KbLink::KeyProductText), "");
}

TEST(GetRawInfoByError, CapturedRecordBuildsALinkWithCodesAndOrigin) {
    // The link is built from the stored fields, so key 6 stays absent even though the product
    // passed here has an extra text. Building adds key 18 and sends the codes last, under key 15.
    KbLink::RawInfo info = Capture(TwoRecordChain());
    std::string link;
    KbLink::BuildLinkByRawInfo(info, link, Product(), kMachine);
    EXPECT_EQ(KbLinkTest::RecordsOf(link), (std::vector<QueryRecord>{
                                               {1, "Linux"},
                                               {2, "64"},
                                               {4, "0x0409"},
                                               {5, "Studio"},
                                               {8, "12.5"},
                                               {9, "4021"},
                                               {10, "7"},
                                               {14, "6B29FC40-CA47-4067-B31D-00DD010662DA"},
                                               {18, "Log"},
                                               {15, "0x00000005+0x00000002"},
                                           }));
}

// A capture from a CaptureStart gives the record a capture from the machine facts
// it was made over gives, whatever those facts hold, whatever the product, and
// whatever the record held before: other keys in it (between the product's
// ones, or one of the product's own), texts at the edge of a string's inline
// room, and the widest numbers.
TEST(GetRawInfoByError, FromACaptureStartIsTheSameAsFromTheMachineFacts) {
    // An empty string's capacity is its inline room, so this text just fits without the heap and
    // one more character does not. Measuring it keeps the test independent of the standard
    // library's buffer size.
    const std::string inlineText(std::string().capacity(), 's');
    struct Case {
        const char* name;
        KbLink::FieldMap machine;
        std::string productText;
        std::uint32_t version;  // major, minor, build and number alike
    };
    // The product writes keys 5, 8, 9 and 10. Facts under 6 and 7 fall between them and 11 falls
    // after them, while a fact under 9 collides with one. The last case is the largest 32-bit
    // number, ten digits long, so its version text has 21 characters.
    const Case cases[] = {
        {"test machine", kMachine, "Studio", 12},
        {"no machine facts", {}, "Studio", 0},
        {"keys between the product's", {{1, "Linux"}, {6, "six"}, {7, "seven"}, {11, "eleven"}}, "Studio", 7},
        {"a product key among the facts", {{2, "64"}, {9, "machine's build"}}, "Studio", 1},
        {"empty product text", kMachine, "", 3},
        {"text filling the inline room", kMachine, inlineText, 10},
        {"text just beyond it", kMachine, inlineText + "+", 100},
        {"widest numbers", kMachine, "Studio", 4294967295u},
    };
    // An empty record, and one already holding fields, an entry, codes and a log, so that both
    // replacing and appending are exercised.
    const KbLink::RawInfo before[] = {
        {},
        {{{3, "dropped"}, {5, "replaced"}, {40, "a caller's own"}}, {{0, 0x1A}}, "0x0000001A", u"log"},
    };
    for (const Case& c : cases) {
        KbLink::ProductProperty product = Product();
        product.productText = c.productText;
        product.versionMajor = product.versionMinor = product.versionBuild = product.productNumber = c.version;
        // One start serves both records, so a capture that altered it would show up in the second.
        const KbLink::CaptureStart start(c.machine);
        for (const KbLink::RawInfo& record : before) {
            KbLink::RawInfo fromMachine = record;
            KbLink::CaptureRawInfo(TwoRecordChain(), fromMachine, product, c.machine);
            KbLink::RawInfo fromStart = record;
            KbLink::CaptureRawInfo(TwoRecordChain(), fromStart, product, start);
            EXPECT_EQ(fromStart.fields, fromMachine.fields) << c.name;
            EXPECT_EQ(fromStart.codes, fromMachine.codes) << c.name;
            EXPECT_EQ(EntriesOf(fromStart), EntriesOf(fromMachine)) << c.name;
            EXPECT_EQ(fromStart.log, record.log) << c.name;
            // The checks above only compare the two captures with each other. This one and the
            // next pin them to known values, such as "12.12" for version 12, so that both being
            // wrong alike is caught.
            EXPECT_EQ(fromMachine.fields.at(KbLink::KeyProductVersion),
                      std::to_string(c.version) + "." + std::to_string(c.version))
                << c.name;
            EXPECT_EQ(fromMachine.fields.at(KbLink::KeyProductText), c.productText) << c.name;
        }
    }
}

TEST(GetRawInfoByError, ExportedOperationStartsFromTheFieldsTheLoadMade) {
    const KbLink::CaptureStart* start = KbLink::LoadedCaptureStart();
    ASSERT_NE(start, nullptr);
    KbLink::FieldMap expected = KbLink::MachineFields();
    for (const KbLink::FieldKey key :
         {KbLink::KeyProductText, KbLink::KeyProductVersion, KbLink::KeyProductBuild, KbLink::KeyProductNumber}) {
        // Adds an empty text only where the key is missing, since emplace leaves an existing entry
        // alone. The start is thus expected to be the machine facts with places ready for the four
        // product keys.
        expected.emplace(key, "");
    }
    EXPECT_EQ(start->Fields(), expected);

    KbLink::RawInfo exported;
    KbLink::GetRawInfoByError(TwoRecordChain(), exported, Product());
    KbLink::RawInfo fromMachine;
    KbLink::CaptureRawInfo(TwoRecordChain(), fromMachine, Product(), KbLink::MachineFields());
    EXPECT_EQ(exported.fields, fromMachine.fields);
    EXPECT_EQ(exported.codes, fromMachine.codes);
    EXPECT_EQ(EntriesOf(exported), EntriesOf(fromMachine));
}

// Several threads share one error: they copy its handle, build links and capture
// it at once. The counts end where they started and every link is the same.
TEST(ErrorOperations, ThreadsShareOneError) {
    const Common::Error error = TwoRecordChain();
    const std::string expected = Link(error);
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    // Sized before the threads start, so no element moves while they run. Each thread writes only
    // its own element; the error is what they share.
    std::vector<std::string> links(kThreads);
    std::vector<KbLink::RawInfo> captures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // These two handles take and drop references to the head and to its cause in every
                // round, so the threads contend for both counts.
                const Common::Error copy = error;
                const Common::Error cause = copy.Cause();
                KbLink::BuildLinkByError(copy, links[t], Product(), kMachine, KbLinkTest::TestModulePath);
                // Captures append while links are overwritten: after 200 rounds a thread's record
                // holds 400 entries, but its link must equal one built once.
                KbLink::CaptureRawInfo(error, captures[t], Product(), kMachine);
            }
        });
    }
    // The counts and results may be read only after every thread has finished.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ChainCounts(error), (Counts{1, 1}));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(links[t], expected) << "thread " << t;
        EXPECT_EQ(captures[t].errors.size(), 2u * kRounds) << "thread " << t;
    }
}

}  // namespace
