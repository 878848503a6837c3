/*
 * Builds links from a raw record, a product and a machine map, then reads them back into key and
 * value records to compare. The local helper passes all three to BuildLinkByRawInfo, and the
 * reading helpers split the result again and decode the log. The build also writes the keys it
 * fills in back into the record's map, so a test that builds twice from one record sees what the
 * first build left there. Several expectations rest on that, others on the order of the records:
 * first the map in ascending key order, then the codes or the log.
 */
#include "link/raw_info_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/field_keys.h"
#include "support/link_fixtures.h"
#include "support/link_reading.h"
#include "token/settings.h"

namespace {

using KbLinkDecoder::QueryRecord;
using Records = std::vector<QueryRecord>;

const KbLink::FieldMap& kMachine = KbLinkTest::kTestMachine;

KbLink::ProductProperty Product() { return KbLinkTest::TestProduct(); }

// The record is taken by reference because the build adds missing keys to it, and callers inspect
// it afterwards. The link is taken by value, so a text passed in becomes the start of the query
// and the caller's copy stays as it was.
std::string Link(KbLink::RawInfo& info, const KbLink::ProductProperty& product = Product(),
                 const KbLink::FieldMap& machine = kMachine, std::string link = {}) {
    KbLink::BuildLinkByRawInfo(info, link, product, machine);
    return link;
}

TEST(GetLinkByRawInfo, DefaultRecordCarriesMachineAndProductKeysInOrder) {
    KbLink::RawInfo info;
    const std::string link = Link(info);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    ASSERT_EQ(link.rfind(KbLink::BaseUrl, 0), 0u);
    // Keys 1, 2, 4 and 14 come from the machine map, 5, 8, 9 and 10 from the product, and 18 from
    // the build itself. With no codes and no log set, neither a record 15 nor a record 19 appears.
    EXPECT_EQ(KbLinkTest::RecordsOf(link), (Records{
                                               {1, "Linux"},
                                               {2, "64"},
                                               {4, "0x0409"},
                                               {5, "Studio"},
                                               {8, "12.5"},
                                               {9, "4021"},
                                               {10, "7"},
                                               {14, "6B29FC40-CA47-4067-B31D-00DD010662DA"},
                                               {18, "Log"},
                                           }));
}

TEST(GetLinkByRawInfo, EmptyProductTextIsKeptInTheRecordButNotSent) {
    KbLink::RawInfo info;
    KbLink::ProductProperty product = Product();
    product.productText.clear();
    const std::string link = Link(info, product);
    EXPECT_EQ(KbLinkTest::KeysOf(link), (std::vector<unsigned>{1, 2, 4, 8, 9, 10, 14, 18}));
    // The key must exist in the map even though the link leaves it out; its presence is what
    // blocks a later product text.
    ASSERT_EQ(info.fields.count(KbLink::KeyProductText), 1u);
    EXPECT_EQ(info.fields.at(KbLink::KeyProductText), "");

    // Present, though empty: a later product does not replace it.
    Link(info, Product());
    EXPECT_EQ(info.fields.at(KbLink::KeyProductText), "");
}

TEST(GetLinkByRawInfo, KeysFromAnotherProcessWin) {
    KbLink::RawInfo info;
    // Keys 1, 2, 4 and 14 are also in the machine map with other values, so they show which side
    // wins. Keys 3, 12 and 13 exist only here and must still be sent, while the absent product
    // keys are filled in as usual.
    info.fields = {{1, "Windows"}, {2, "86"}, {3, "10.0.19045"}, {4, "0x0407"},
                   {12, "Maker"},  {13, "Model"}, {14, "00000000-0000-4000-8000-000000000000"}};
    const Records records = KbLinkTest::RecordsOf(Link(info));
    EXPECT_EQ(records, (Records{{1, "Windows"}, {2, "86"}, {3, "10.0.19045"}, {4, "0x0407"},
                                {5, "Studio"}, {8, "12.5"}, {9, "4021"}, {10, "7"}, {12, "Maker"},
                                {13, "Model"}, {14, "00000000-0000-4000-8000-000000000000"}, {18, "Log"}}));
}

TEST(GetLinkByRawInfo, SecondCallGivesTheSameLinkWhateverTheProduct) {
    KbLink::RawInfo info;
    const std::string first = Link(info);
    KbLink::ProductProperty other = Product();
    other.versionMajor = 99;
    other.productText = "Other";
    other.productNumber = 1;
    // The first build stored the product keys in the record, so the second finds them present and
    // ignores the new product: key 8 stays "12.5" rather than starting with 99.
    EXPECT_EQ(Link(info, other), first);
}

TEST(GetLinkByRawInfo, TextAlreadyInLinkStartsTheQuery) {
    KbLink::RawInfo info;
    // The empty machine map makes key 5 the lowest one filled in, so it must follow the starting
    // text directly.
    const std::string link = Link(info, Product(), {}, "0=\"start\";");
    EXPECT_EQ(KbLinkTest::QueryTextOf(link).rfind("0=\"start\";5=\"Studio\";", 0), 0u);
}

TEST(GetLinkByRawInfo, CodesFollowTheLastMapRecordUnlessKey15IsPresent) {
    KbLink::RawInfo info;
    info.codes = "0x00000005+0x00000002";
    // Key 30 sorts after 15. If the codes were merged into the map, 15 would come before 30;
    // seeing it last shows that it is written after the whole map.
    info.fields[30] = "mine";
    Records records = KbLinkTest::RecordsOf(Link(info, Product(), {}));
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2], (QueryRecord{30, "mine"}));
    EXPECT_EQ(records.back(), (QueryRecord{15, "0x00000005+0x00000002"}));

    // With key 15 in the map the separate codes are dropped although they are still set. One
    // record 15 remains, now at its sorted place, which leaves key 30 last.
    info.fields[KbLink::KeyErrorCodes] = "0x00000001";
    records = KbLinkTest::RecordsOf(Link(info, Product(), {}));
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const QueryRecord& r) { return r.key == 15; }), 1);
    EXPECT_EQ(records.back(), (QueryRecord{30, "mine"}));
}

TEST(GetLinkByRawInfo, LogIsSentAsBase64UrlOfUtf16LittleEndian) {
    KbLink::RawInfo info;
    // A lone surrogate and a zero unit travel as they are.
    info.log = std::u16string(u"Disk full \u20AC") + char16_t{0xD800} + char16_t{0} + u"end";
    const Records records = KbLinkTest::RecordsOf(Link(info, Product(), {}));
    ASSERT_EQ(records.back().key, 19u);
    EXPECT_EQ(KbLinkDecoder::DecodeLogText(records.back().value), info.log);
    // Pins the byte order: 'D' and 'i' become 44 00 69 00. The explicit length 4 is needed because
    // the expected text contains zero bytes.
    EXPECT_EQ(KbLinkDecoder::DecodeBase64Url(records.back().value)->substr(0, 4), std::string("D\0i\0", 4));
}

TEST(GetLinkByRawInfo, LongLogIsEncodedInOnePieceAcrossChunkBoundaries) {
    // The sizes lie on and beside multiples of 384 units. 384 units are 768 bytes, which divide by
    // 3 and need no padding, while 383 units leave one byte over and 385 leave two. Padding
    // written in the middle of the text would break the decoding.
    for (std::size_t units : {1u, 383u, 384u, 385u, 767u, 768u, 769u, 5000u}) {
        KbLink::RawInfo info;
        // Both bytes of a unit vary, so swapped or displaced bytes show up: unit 27 is 0x41 + 1 +
        // 6 * 0x100 = 0x0642.
        for (std::size_t i = 0; i < units; ++i) info.log += static_cast<char16_t>(0x41 + i % 26 + (i % 7) * 0x100);
        const Records records = KbLinkTest::RecordsOf(Link(info, Product(), {}));
        EXPECT_EQ(KbLinkDecoder::DecodeLogText(records.back().value), info.log) << units << " units";
    }
}

TEST(GetLinkByRawInfo, MapKey19AndLogGiveTwoRecordsMapFirst) {
    KbLink::RawInfo info;
    // A key 19 in the map does not suppress the log, unlike key 15 and the codes, so a reader of
    // the link can meet the key twice.
    info.fields[KbLink::KeyLogText] = "from-map";
    info.log = u"ab";
    const Records records = KbLinkTest::RecordsOf(Link(info, Product(), {}));
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2], (QueryRecord{19, "from-map"}));
    EXPECT_EQ(records.back().key, 19u);
    EXPECT_EQ(KbLinkDecoder::DecodeLogText(records.back().value), u"ab");
}

TEST(GetLinkByRawInfo, NeverSendsKey6Or11AndDoesNotReadErrors) {
    KbLink::RawInfo info;
    // An entry in the error list must neither produce a record nor be consumed by the build.
    info.errors.push_back({1, 2});
    const std::vector<unsigned> keys = KbLinkTest::KeysOf(Link(info));
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 6u), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 11u), 0);
    EXPECT_EQ(info.errors.size(), 1u);
}

TEST(GetLinkByRawInfo, FilledInKeysStayInTheRecord) {
    KbLink::RawInfo info;
    Link(info);
    for (KbLink::FieldKey key : {1u, 2u, 4u, 5u, 8u, 9u, 10u, 14u, 18u}) {
        EXPECT_EQ(info.fields.count(key), 1u) << "key " << key;
    }
    // Codes are never stored back as key 15; doing so would make a later build treat them as a map
    // record.
    EXPECT_EQ(info.fields.count(KbLink::KeyErrorCodes), 0u);
    EXPECT_EQ(info.fields.at(KbLink::KeyOrigin), "Log");
}

TEST(GetLinkByRawInfo, QueryTextsLongerThanTheFixedAreaAreSentWhole) {
    KbLink::RawInfo info;
    // 100000 units are 200000 bytes, which become 266668 base64 characters in a single record.
    info.log = std::u16string(100000, u'x');
    const Records records = KbLinkTest::RecordsOf(Link(info));
    EXPECT_EQ(KbLinkDecoder::DecodeLogText(records.back().value), info.log);
}

}  // namespace
