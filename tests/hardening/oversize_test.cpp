// Oversize input: a log of 1 MiB, a chain of 100,000 records and a parameter list
// of 10,000 names. Each gives a correct link that reads back whole, and nothing on
// the way, destroying the long chain included, needs stack in proportion to the
// input. How the time grows is shown by the benchmark, not here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calls.h"
#include "kb_link_decoder.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"
#include "scripted_record.h"
#include "support/fake_error.h"
#include "support/link_fixtures.h"
#include "support/link_reading.h"

namespace {

using KbLinkDecoder::BlobParam;
using KbLinkDecoder::BlobRecord;
using KbLinkDecoder::QueryRecord;
using KbLinkHardening::FixedMachineFields;
using KbLinkHardening::ScriptedContent;

constexpr std::size_t kLogBytes = std::size_t{1} << 20;
constexpr std::size_t kChainRecords = 100'000;
constexpr std::size_t kParamNames = 10'000;

// The value of the one record under `key`; fails the test if there is not exactly one.
std::string ValueOf(const std::vector<QueryRecord>& records, unsigned key) {
    std::vector<std::string> values;
    for (const QueryRecord& record : records) {
        if (record.key == key) {
            values.push_back(record.value);
        }
    }
    EXPECT_EQ(values.size(), 1u) << "records under key " << key;
    return values.empty() ? std::string() : values.front();
}

std::vector<BlobRecord> ChainOf(const std::string& link) {
    return KbLinkDecoder::DecodeErrorBlob(ValueOf(KbLinkTest::RecordsOf(link), 11));
}

BlobParam ModuleParam() {
    return {"$module", 'W', KbLinkTest::kTestModulePathUtf8, 0};
}

KbLink::ProductProperty Product() {
    KbLink::ProductProperty product;
    product.productText = "Studio";
    return product;
}

TEST(Oversize, LogOfOneMebibyteReadsBackUnitForUnit) {
    KbLink::RawInfo info;
    // An odd step visits every unit value, zeros and lone surrogates included.
    info.log.resize(kLogBytes / 2);
    for (std::size_t i = 0; i < info.log.size(); ++i) {
        info.log[i] = static_cast<char16_t>(i * 40503u);
    }
    std::string link;
    KbLink::BuildLinkByRawInfo(info, link, Product(), FixedMachineFields());

    const std::vector<QueryRecord> records = KbLinkTest::RecordsOf(link);
    EXPECT_EQ(KbLinkTest::KeysOf(link), (std::vector<unsigned>{1, 2, 3, 4, 5, 8, 9, 10, 12, 13, 14, 18, 19}));
    EXPECT_TRUE(KbLinkDecoder::DecodeLogText(ValueOf(records, 19)) == info.log);
}

// Codes 1 to 100,000 head first, each record's companion value its index. Every
// record is destroyed once the last handle goes.
TEST(Oversize, ChainOfOneHundredThousandRecords) {
    long destroyed = 0;
    {
        Common::Error chain;
        for (std::size_t i = kChainRecords; i-- > 0;) {
            ScriptedContent content{static_cast<std::uint32_t>(i + 1), i, u"r", "", {}};
            chain = KbLinkHardening::MakeScriptedError(std::move(content), chain, nullptr, &destroyed);
        }

        std::string link;
        KbLink::BuildLinkByError(chain, link, Product(), FixedMachineFields(), KbLinkTest::TestModulePath);
        const std::vector<BlobRecord> blob = ChainOf(link);
        ASSERT_EQ(blob.size(), kChainRecords);
        for (std::size_t i = 0; i < kChainRecords; ++i) {
            const std::vector<BlobParam> params =
                i == 0 ? std::vector<BlobParam>{ModuleParam()} : std::vector<BlobParam>{};
            ASSERT_EQ(blob[i], (BlobRecord{static_cast<std::uint32_t>(i + 1), i, "r", params})) << "record " << i;
        }

        KbLink::RawInfo info;
        KbLink::CaptureRawInfo(chain, info, Product(), FixedMachineFields());
        ASSERT_EQ(info.errors.size(), kChainRecords);
        EXPECT_EQ(info.codes.size(), kChainRecords * 11 - 1);
        EXPECT_EQ(info.codes.substr(0, 22), "0x00000001+0x00000002+");
        EXPECT_EQ(info.codes.substr(info.codes.size() - 10), "0x000186A0");
        EXPECT_EQ(info.errors.back().code, kChainRecords);
        EXPECT_EQ(info.errors.back().extra, kChainRecords - 1);

        std::string stored;
        KbLink::BuildLinkByRawInfo(info, stored, Product(), FixedMachineFields());
        EXPECT_EQ(ValueOf(KbLinkTest::RecordsOf(stored), 15), info.codes);

        const std::vector<std::int32_t> counts = KbLinkTest::ChainCounts(chain);
        EXPECT_EQ(counts, std::vector<std::int32_t>(kChainRecords, 1));
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, static_cast<long>(kChainRecords));
}

// Names p0 to p9999 in order, with empty names at both ends and after every 100th;
// narrow, wide and number values in turn.
TEST(Oversize, ParameterListOfTenThousandNames) {
    ScriptedContent content{7, 0, u"many parameters", ",", {}};
    std::vector<BlobParam> expected;
    for (std::size_t i = 0; i < kParamNames; ++i) {
        const std::string name = "p" + std::to_string(i);
        content.names += name + (i % 100 == 99 ? ",," : ",");
        switch (i % 3) {
            case 0:
                content.values[name] = KbLinkHardening::Narrow("n" + std::to_string(i));
                expected.push_back({name, 'A', "n" + std::to_string(i), 0});
                break;
            case 1:
                content.values[name] = KbLinkHardening::Wide(u"\u00E9");
                expected.push_back({name, 'W', "\xC3\xA9", 0});
                break;
            default:
                content.values[name] = KbLinkHardening::Number(-static_cast<std::int64_t>(i));
                expected.push_back({name, 'N', "", -static_cast<std::int64_t>(i)});
                break;
        }
    }
    expected.push_back(ModuleParam());
    const Common::Error error = KbLinkHardening::MakeScriptedError(std::move(content));

    std::string link;
    KbLink::BuildLinkByError(error, link, Product(), FixedMachineFields(), KbLinkTest::TestModulePath);
    const std::vector<BlobRecord> blob = ChainOf(link);
    ASSERT_EQ(blob.size(), 1u);
    EXPECT_EQ(blob[0].params.size(), expected.size());
    EXPECT_TRUE(blob[0].params == expected);
}

}  // namespace
