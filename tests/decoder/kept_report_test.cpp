// ReadLink into a report the caller keeps: whatever the report held before,
// each link reads as it does into a fresh report, and a fault leaves the
// report empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error_record.h"
#include "kb_link_decoder.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"
#include "support/link_fixtures.h"
#include "support/link_reading.h"
#include "token/base64url.h"
#include "token/link_token.h"
#include "token/settings.h"

namespace {

using KbLinkDecoder::DecoderSettings;
using KbLinkDecoder::LinkReport;

std::string LinkOfQuery(std::string query) {
    KbLink::EncryptQuery(query);
    KbLink::PrefixBaseUrl(query);
    return query;
}

Common::Error TypicalChain() {
    const Common::Error root = Common::MakeError(2, u"The system cannot find the file specified.");
    const Common::Error cause = Common::MakeError(0x80070005, u"Access to the project folder was denied.",
                                                  {{"operation", std::string("open-read")}}, root, 0x1F4);
    return Common::MakeError(0x8007000E, u"The project could not be opened.",
                             {{"path", std::u16string(u"C:\\Users\\Anna\\Documents\\Bridge Design.prj")},
                              {"attempt", std::int64_t{3}}},
                             cause, 0x0000000100000002);
}

// The same shape as TypicalChain, its texts and parameters of other lengths
// and kinds in each place.
Common::Error OtherTypicalChain() {
    const Common::Error root = Common::MakeError(3, u"Path not found.", {{"depth", std::int64_t{-7}}});
    const Common::Error cause = Common::MakeError(
        0x80070020, u"The process cannot access the file because another process has locked a portion of it.", {},
        root, 9);
    // A number where TypicalChain's head has a text, and a text where it has a number.
    return Common::MakeError(0x1A, u"Saving failed.",
                             {{"n", std::int64_t{1}},
                              {"target", std::string("a much longer narrow parameter text than before")},
                              {"w", std::u16string(u"\u00e9t\u00e9")}},
                             cause, 0);
}

// A chain whose blob is too large for the room the decoder keeps on the stack.
Common::Error LongChain() {
    Common::Error chain = Common::MakeError(2, u"The system cannot find the file specified.");
    for (int i = 1; i < 24; ++i) {
        chain = Common::MakeError(0x80040000 + static_cast<std::uint32_t>(i),
                                  u"A step of the import failed; the step before it reported the cause.",
                                  {{"stage", "step-" + std::to_string(i)}, {"item", std::int64_t{1000 + i}}}, chain,
                                  static_cast<std::uint64_t>(i));
    }
    return chain;
}

std::string LinkOfError(const Common::Error& error) {
    std::string link;
    KbLink::BuildLinkByError(error, link, KbLinkTest::TestProduct(), KbLinkTest::kTestMachine,
                             KbLinkTest::TestModulePath);
    return link;
}

std::string LinkOfStoredRecord(const Common::Error& error, std::u16string log) {
    KbLink::RawInfo record;
    KbLink::CaptureRawInfo(error, record, KbLinkTest::TestProduct(), KbLinkTest::kTestMachine);
    record.log = std::move(log);
    std::string link;
    KbLink::BuildLinkByRawInfo(record, link, KbLinkTest::TestProduct(), KbLinkTest::kTestMachine);
    return link;
}

struct Links {
    std::string typical = LinkOfError(TypicalChain());
    std::string otherTypical = LinkOfError(OtherTypicalChain());
    std::string longChain = LinkOfError(LongChain());
    std::string storedWithLog = LinkOfStoredRecord(TypicalChain(), u"Saving May.txt failed: the disk is full.");
    std::string storedWithoutChain = LinkOfStoredRecord(Common::SuccessError, u"");
    std::string fewerRecords = LinkOfQuery("9=\"77\";");
    // A stored record's own fields under 11 and 19, and then a blob and a
    // log in the same places; AQUAAAAAAAAAAAAAAAAA is the blob of one record
    // of code 5, YQBiAA== the log "ab".
    std::string notABlobNorALog = LinkOfQuery("1=\"Linux\";2=\"64\";11=\"x\";19=\"a\";");
    std::string blobAndLog = LinkOfQuery("1=\"Linux\";2=\"64\";11=\"AQUAAAAAAAAAAAAAAAAA\";19=\"YQBiAA==\";");
};

const Links& TestLinks() {
    static const Links links;
    return links;
}

// A link from an error whose blob, in the place of the typical link's, holds
// two sound records and then one with a parameter of an unknown tag: read over
// the typical link's chain, it fails after records were read into it.
std::string LinkWithABlobThatFailsLate() {
    const std::string zero(1, '\0');
    const std::string extra(8, '\0');
    const std::string blob = "\x01" + std::string("\x05\0\0\0", 4) + extra + "first" + zero +  //
                             "a" + zero + "A" + "x" + zero + "n" + zero + "N" + extra + zero +       //
                             std::string("\x06\0\0\0", 4) + extra + "second" + zero + zero +        //
                             std::string("\x07\0\0\0", 4) + extra + "third" + zero + "p" + zero + "Z";
    return LinkOfQuery("1=\"Linux\";2=\"64\";4=\"0x0409\";14=\"6B29FC40-CA47-4067-B31D-00DD010662DA\";11=\"" +
                       KbLink::EncodeBase64Url(blob.data(), blob.size()) + "\";8=\"12.5\";9=\"4021\";10=\"7\";");
}

// The links that fail, one of each fault, the late ones after records that
// are read before the fault is found.
std::vector<std::string> FaultLinks() {
    const std::string base(KbLink::BaseUrl);
    const std::string& typical = TestLinks().typical;
    std::string tampered = typical;
    tampered[base.size() + 5] = tampered[base.size() + 5] == 'A' ? 'B' : 'A';
    return {
        "not-a-link",                                                              // NotALink
        "https://elsewhere.example/errorcode/" + typical.substr(base.size()),      // WrongBaseUrl
        typical.substr(0, typical.size() - 5),                                     // Truncated
        typical.substr(0, base.size() + 8) + "!" + typical.substr(base.size() + 9),  // NotBase64Url
        tampered,                                                                  // DigestMismatch
        LinkOfQuery("this text is no run of records"),                            // WrongKey
        LinkOfQuery("5=\"x\";7=\"y\";6=\"z\";"),                                  // Ambiguous
        LinkOfQuery("9=\"1\";8=\"2\";"),                                          // UnknownOrder
        LinkOfQuery("1=\"Linux\";2=\"64\";4=\"0x0409\";11=\"AQUAAAA=\";"),       // MalformedBlob, last
        LinkWithABlobThatFailsLate(),                                              // MalformedBlob
        LinkOfQuery("1=\"Linux\";2=\"64\";11=\"x\";"),                            // MalformedValue: the blob
        // MalformedValue: the log, after a chain was read.
        LinkOfQuery("1=\"Linux\";2=\"64\";11=\"AQUAAAAAAAAAAAAAAAAA\";19=\"a\";"),
    };
}

DecoderSettings BuildSettings() { return {std::string(KbLink::BaseUrl), {{"build", KbLinkTest::BuildKey()}}}; }

DecoderSettings KeepingSettings() {
    DecoderSettings settings = BuildSettings();
    settings.keepValueThatIsNotABlob = true;
    return settings;
}

DecoderSettings TwoKeys(bool buildKeyFirst) {
    const KbLinkDecoder::LinkKey build{"build", KbLinkTest::BuildKey()};
    const KbLinkDecoder::LinkKey other{"retired", "FEDCBA9876543210"};
    return {std::string(KbLink::BaseUrl), buildKeyFirst ? std::vector{build, other} : std::vector{other, build}};
}

void ExpectSameReport(const LinkReport& kept, const LinkReport& fresh, const std::string& where) {
    EXPECT_EQ(kept.baseUrl, fresh.baseUrl) << where;
    EXPECT_EQ(kept.queryText, fresh.queryText) << where;
    EXPECT_EQ(kept.keyIndex, fresh.keyIndex) << where;
    EXPECT_EQ(kept.keyLabel, fresh.keyLabel) << where;
    ASSERT_EQ(kept.records.size(), fresh.records.size()) << where;
    for (std::size_t i = 0; i < kept.records.size(); ++i) {
        const KbLinkDecoder::ReportRecord& a = kept.records[i];
        const KbLinkDecoder::ReportRecord& b = fresh.records[i];
        const std::string record = where + ", record " + std::to_string(i);
        EXPECT_EQ(a.record, b.record) << record;
        EXPECT_TRUE(a.chain == b.chain) << record;
        EXPECT_EQ(a.notBlob, b.notBlob) << record;
        EXPECT_TRUE(a.log == b.log) << record;
        EXPECT_EQ(a.notLog, b.notLog) << record;
    }
}

void ExpectEmpty(const LinkReport& report, const std::string& where) {
    ExpectSameReport(report, LinkReport{}, where + " (after a fault)");
}

struct Sequence {
    const char* name;
    DecoderSettings settings;
    std::vector<std::string> links;
};

std::vector<Sequence> Sequences() {
    const Links& l = TestLinks();
    std::vector<std::string> faults;
    for (const std::string& fault : FaultLinks()) {
        faults.push_back(l.typical);
        faults.push_back(fault);
    }
    faults.push_back(l.longChain);
    faults.push_back(l.typical);
    return {
        {"typical links", BuildSettings(), {l.typical, l.typical, l.otherTypical, l.typical, l.otherTypical}},
        {"a long chain between typical ones", BuildSettings(), {l.typical, l.longChain, l.typical, l.longChain}},
        {"stored records",
         BuildSettings(),
         {l.storedWithLog, l.storedWithoutChain, l.typical, l.storedWithLog, l.storedWithoutChain, l.blobAndLog,
          l.typical}},
        {"fewer records than the link before", BuildSettings(),
         {l.longChain, l.fewerRecords, l.typical, l.fewerRecords, l.storedWithLog, l.fewerRecords}},
        {"a fault of each kind in the middle", BuildSettings(), faults},
        {"kept values that are no blob or log, then a blob and a log in their places",
         KeepingSettings(),
         {l.notABlobNorALog, l.blobAndLog, l.notABlobNorALog, l.blobAndLog, l.typical, l.notABlobNorALog,
          l.storedWithLog}},
        {"faults while values that are no blob are kept", KeepingSettings(), faults},
        {"the opening key tried second", TwoKeys(false), faults},
        {"the opening key tried first", TwoKeys(true),
         {l.typical, l.storedWithLog, FaultLinks()[5], l.longChain, l.typical}},
    };
}

TEST(ReadLinkIntoKeptReport, EachLinkOfASequenceReadsAsIntoAFreshReport) {
    for (const Sequence& sequence : Sequences()) {
        // One report read by the throwing form, one by the other, each kept
        // for the whole sequence.
        LinkReport thrown;
        LinkReport tried;
        for (std::size_t i = 0; i < sequence.links.size(); ++i) {
            const std::string& link = sequence.links[i];
            const std::string where = std::string(sequence.name) + ", link " + std::to_string(i);
            const KbLinkDecoder::ReadResult fresh = KbLinkDecoder::TryReadLink(link, sequence.settings);

            bool threw = false;
            try {
                KbLinkDecoder::ReadLink(link, sequence.settings, thrown);
            } catch (const KbLinkDecoder::DecodeError& error) {
                threw = true;
                EXPECT_EQ(error.fault(), fresh.fault) << where;
                EXPECT_EQ(error.what(), fresh.message) << where;
            }
            const std::optional<KbLinkDecoder::ReadFault> fault =
                KbLinkDecoder::TryReadLink(link, sequence.settings, tried);

            ASSERT_EQ(threw, !fresh.report) << where;
            ASSERT_EQ(fault.has_value(), !fresh.report) << where;
            if (fresh.report) {
                ExpectSameReport(thrown, *fresh.report, where);
                ExpectSameReport(tried, *fresh.report, where);
            } else {
                EXPECT_EQ(fault->fault, fresh.fault) << where;
                EXPECT_EQ(fault->message, fresh.message) << where;
                ExpectEmpty(thrown, where);
                ExpectEmpty(tried, where);
            }
        }
    }
}

// Every fault of the table is one the sequence test meets, so that none of
// them is left out by a link that happens to fail another way.
TEST(ReadLinkIntoKeptReport, TheFaultLinksCoverEveryFaultThatReadingCanMeet) {
    using KbLinkDecoder::DecodeFault;
    const std::vector<DecodeFault> expected{
        DecodeFault::NotALink,      DecodeFault::WrongBaseUrl,   DecodeFault::Truncated,
        DecodeFault::NotBase64Url,  DecodeFault::DigestMismatch, DecodeFault::WrongKey,
        DecodeFault::Ambiguous,     DecodeFault::UnknownOrder,   DecodeFault::MalformedBlob,
        DecodeFault::MalformedBlob,
        DecodeFault::MalformedValue, DecodeFault::MalformedValue,
    };
    const std::vector<std::string> links = FaultLinks();
    ASSERT_EQ(links.size(), expected.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(links[i], BuildSettings());
        ASSERT_FALSE(result.report) << i;
        EXPECT_EQ(result.fault, expected[i]) << i << ": " << result.message;
    }
}

// Where each string and vector of a report keeps its characters or elements.
std::vector<const void*> RoomOf(const LinkReport& report) {
    std::vector<const void*> room{report.queryText.data(), report.records.data()};
    for (const KbLinkDecoder::ReportRecord& entry : report.records) {
        room.push_back(entry.record.value.data());
        if (entry.chain) {
            room.push_back(entry.chain->data());
            for (const KbLinkDecoder::BlobRecord& record : *entry.chain) {
                room.push_back(record.text.data());
                room.push_back(record.params.data());
                for (const KbLinkDecoder::BlobParam& param : record.params) {
                    room.push_back(param.name.data());
                    room.push_back(param.text.data());
                }
            }
        }
        if (entry.log) room.push_back(entry.log->data());
    }
    return room;
}

// The room a report holds is used again for a link of the same shape: no
// string or vector of it is made anew.
TEST(ReadLinkIntoKeptReport, ALinkOfTheSameShapeIsReadIntoTheRoomAlreadyThere) {
    const DecoderSettings settings = KeepingSettings();
    for (const std::string* link : {&TestLinks().typical, &TestLinks().storedWithLog, &TestLinks().longChain}) {
        LinkReport report;
        KbLinkDecoder::ReadLink(*link, settings, report);
        const std::vector<const void*> room = RoomOf(report);
        KbLinkDecoder::ReadLink(*link, settings, report);
        EXPECT_EQ(RoomOf(report), room);
    }
}

}  // namespace
