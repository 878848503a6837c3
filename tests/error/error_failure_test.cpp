// Failures on the way through the error operations: an allocation that fails, and a
// record whose operations throw. Either passes to the caller, and every reference and
// buffer the call took is released on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/error_record.h"
#include "error/byte_buffer.h"
#include "error/error_blob.h"
#include "failing_allocator.h"
#include "link/error_link.h"
#include "support/fake_error.h"
#include "support/link_fixtures.h"

namespace {

namespace Allocations = KbLinkTest::Allocations;
using KbLinkTest::ChainCounts;
using KbLinkTest::FailingOp;

const KbLink::FieldMap kMachine{{1, "Linux"}, {2, "64"}, {14, "6B29FC40-CA47-4067-B31D-00DD010662DA"}};

KbLink::ProductProperty Product() {
    KbLink::ProductProperty product;
    product.versionMajor = 12;
    product.productText = "Studio";
    product.productExtraText = "a product extra text long enough to need its own storage";
    return product;
}

Common::Error Chain() {
    return Common::MakeError(5, u"a description long enough to need its own storage",
                             {{"file", std::string("a.txt")}, {"user", std::u16string(u"\u00E9ve")},
                              {"size", std::int64_t{3}}},
                             Common::MakeError(2, u"inner", {{"n", std::int64_t{1}}}));
}

// Runs `run` with the first, the second, ... allocation failing until it runs
// through. After each failure no allocation is left and every count is back.
template <typename Run>
void FailEachAllocationInTurn(const Common::Error& error, Run run) {
    const std::vector<std::int32_t> counts = ChainCounts(error);
    for (long n = 0;; ++n) {
        const long live = Allocations::Live();
        bool failed = false;
        Allocations::FailAt(n);
        try {
            run();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        Allocations::StopFailing();
        ASSERT_EQ(Allocations::Live(), live) << "allocation " << n << " failed";
        ASSERT_EQ(ChainCounts(error), counts) << "allocation " << n << " failed";
        if (!failed) {
            EXPECT_GT(n, 0) << "the operation allocates nothing";
            return;
        }
    }
}

TEST(AllocationFailure, ByteBufferIsLeftAsItWas) {
    KbLink::ByteBuffer buffer;
    buffer.Append("abcd", 4);
    const std::uint8_t* const data = buffer.Data();
    Allocations::FailAt(0);
    EXPECT_THROW(buffer.Append("e", 1), std::bad_alloc);
    Allocations::StopFailing();
    EXPECT_EQ(buffer.Data(), data);
    EXPECT_EQ(buffer.Length(), 4u);
    EXPECT_EQ(buffer.Capacity(), 4u);
    EXPECT_EQ(std::memcmp(buffer.Data(), "abcd", 4), 0);
}

TEST(AllocationFailure, TryReserveThatFailsLeavesTheBufferAsItWas) {
    KbLink::ByteBuffer buffer;
    buffer.Append("abcd", 4);
    const std::uint8_t* const data = buffer.Data();
    Allocations::FailAt(0);
    EXPECT_FALSE(buffer.TryReserve(100));
    Allocations::StopFailing();
    EXPECT_EQ(buffer.Data(), data);
    EXPECT_EQ(buffer.Capacity(), 4u);
    EXPECT_TRUE(buffer.TryReserve(100));
    EXPECT_EQ(buffer.Capacity(), 100u);
    ASSERT_EQ(buffer.Length(), 4u);
    EXPECT_EQ(std::memcmp(buffer.Data(), "abcd", 4), 0);
}

// The room a long chain's blob is given ahead is an estimate: when that
// allocation fails, the blob grows step by step instead and comes out the same.
// The last record is longer than the estimate, so a later allocation can still
// fail the call.
TEST(AllocationFailure, LongChainBlobIsTheSameWhenItsEstimateFails) {
    Common::Error chain = Common::MakeError(1, std::u16string(2000, u'x'));
    for (std::int64_t i = 1; i < 40; ++i) {
        chain = Common::MakeError(100, u"a step failed", {{"step", i}}, chain);
    }
    const KbLink::ByteBuffer reference = KbLink::SerializeError(chain, KbLinkTest::TestModulePath);
    std::vector<bool> completed;
    completed.reserve(40);
    for (long n = 0; n < 40; ++n) {
        const long live = Allocations::Live();
        Allocations::FailAt(n);
        try {
            const KbLink::ByteBuffer blob = KbLink::SerializeError(chain, KbLinkTest::TestModulePath);
            Allocations::StopFailing();
            ASSERT_EQ(blob.Length(), reference.Length()) << "allocation " << n << " failed";
            EXPECT_EQ(std::memcmp(blob.Data(), reference.Data(), blob.Length()), 0) << "allocation " << n << " failed";
            completed.push_back(true);
        } catch (const std::bad_alloc&) {
            completed.push_back(false);
        }
        Allocations::StopFailing();
        ASSERT_EQ(Allocations::Live(), live) << "allocation " << n << " failed";
    }
    const auto firstCompleted = std::find(completed.begin(), completed.end(), true);
    EXPECT_NE(std::find(firstCompleted, completed.end(), false), completed.end())
        << "no failed estimate was followed by an allocation that could still fail";
}

TEST(AllocationFailure, SerializeErrorReleasesEverything) {
    const Common::Error error = Chain();
    FailEachAllocationInTurn(error, [&] { KbLink::SerializeError(error, KbLinkTest::TestModulePath); });
}

TEST(AllocationFailure, EncodeErrorBlobReleasesEverything) {
    const Common::Error error = Chain();
    FailEachAllocationInTurn(error, [&] { KbLink::EncodeErrorBlob(error, KbLinkTest::TestModulePath); });
}

TEST(AllocationFailure, GetLinkByErrorReleasesEverything) {
    const Common::Error error = Chain();
    const KbLink::ProductProperty product = Product();
    FailEachAllocationInTurn(error, [&] {
        std::string link;
        KbLink::BuildLinkByError(error, link, product, kMachine, KbLinkTest::TestModulePath);
    });
}

TEST(AllocationFailure, GetRawInfoByErrorReleasesItsReferences) {
    const Common::Error error = Chain();
    const KbLink::ProductProperty product = Product();
    FailEachAllocationInTurn(error, [&] {
        KbLink::RawInfo info;
        KbLink::CaptureRawInfo(error, info, product, kMachine);
    });
}

// A capture that fails on the way leaves the record in one of the few states a
// caller may find: `codes` and `errors` as they were, and `fields` empty, or the
// machine's facts followed by the product's keys set before the failure (all
// four when `codes` or `errors` could not grow), never a key without its value. Both ways of starting a capture are swept, with a
// product whose text and version are long enough to need blocks of their own.
TEST(AllocationFailure, FailedCaptureLeavesCodesAndErrorsAndAPrefixOfTheFields) {
    const Common::Error error = Chain();
    KbLink::ProductProperty product = Product();
    product.productText = "a product text long enough to need its own storage";
    product.versionMajor = 4294967295u;
    product.versionMinor = 4294967295u;
    product.versionBuild = 4021;
    product.productNumber = 7;
    const std::pair<KbLink::FieldKey, std::string> productKeys[] = {
        {5, product.productText}, {8, "4294967295.4294967295"}, {9, "4021"}, {10, "7"}};
    std::vector<KbLink::FieldMap> allowed = {{}, kMachine};
    for (const auto& entry : productKeys) {
        allowed.push_back(allowed.back());
        allowed.back().insert(entry);
    }
    const KbLink::CaptureStart start(kMachine);
    struct Way {
        const char* name;
        void (*capture)(const Common::Error&, KbLink::RawInfo&, const KbLink::ProductProperty&,
                        const KbLink::CaptureStart&);
    };
    const Way ways[] = {
        {"from the machine facts",
         [](const Common::Error& e, KbLink::RawInfo& info, const KbLink::ProductProperty& p,
            const KbLink::CaptureStart&) { KbLink::CaptureRawInfo(e, info, p, kMachine); }},
        {"from a capture start",
         [](const Common::Error& e, KbLink::RawInfo& info, const KbLink::ProductProperty& p,
            const KbLink::CaptureStart& s) { KbLink::CaptureRawInfo(e, info, p, s); }},
    };
    for (const Way& way : ways) {
        for (long n = 0;; ++n) {
            KbLink::RawInfo info;
            info.fields = {{40, "a key of the caller's own, long enough for its own storage"}};
            info.codes = "0x0000001A";
            info.errors = {{3, 0x1A}};
            bool failed = false;
            Allocations::FailAt(n);
            try {
                way.capture(error, info, product, start);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            Allocations::StopFailing();
            if (!failed) {
                EXPECT_EQ(info.fields, allowed.back()) << way.name;
                EXPECT_EQ(info.codes, "0x0000001A+0x00000005+0x00000002") << way.name;
                EXPECT_EQ(info.errors.size(), 3u) << way.name;
                break;
            }
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), info.fields), allowed.end())
                << way.name << ", allocation " << n << " failed: " << info.fields.size() << " fields";
            EXPECT_EQ(info.codes, "0x0000001A") << way.name << ", allocation " << n << " failed";
            ASSERT_EQ(info.errors.size(), 1u) << way.name << ", allocation " << n << " failed";
            EXPECT_EQ(info.errors[0].code, 0x1Au) << way.name << ", allocation " << n << " failed";
        }
    }
}

// Both ways of starting a capture hold the same blocks: the record's own.
TEST(AllocationFailure, CaptureStartHoldsTheSameBlocksAsTheMachineFacts) {
    const Common::Error error = Chain();
    const KbLink::CaptureStart start(kMachine);
    const long before = Allocations::Live();
    KbLink::RawInfo fromMachine;
    KbLink::CaptureRawInfo(error, fromMachine, Product(), kMachine);
    const long machineBlocks = Allocations::Live() - before;
    KbLink::RawInfo fromStart;
    KbLink::CaptureRawInfo(error, fromStart, Product(), start);
    EXPECT_EQ(Allocations::Live() - before - machineBlocks, machineBlocks);
    EXPECT_EQ(fromStart.fields, fromMachine.fields);
    EXPECT_EQ(fromStart.codes, fromMachine.codes);
}

// A chain of two fake records, the one at `position` failing in `op`. Every
// operation is reached: GetAnsiParam for each name, GetWideParam for the names
// after "a", GetIntParam for "n".
Common::Error FailingChain(FailingOp op, int position) {
    auto content = [&](std::uint32_t code, int index) {
        KbLinkTest::FakeContent s;
        s.code = code;
        s.text = u"a description long enough to need its own storage";
        s.names = "a,w,n";
        s.values = {{"a", std::string("narrow")}, {"w", std::u16string(u"wide")}, {"n", std::int64_t{4}}};
        s.failIn = index == position ? op : FailingOp::None;
        return s;
    };
    return KbLinkTest::MakeFakeError(content(5, 0), KbLinkTest::MakeFakeError(content(2, 1)));
}

TEST(HostFailure, PassesToTheCallerWithEverythingReleased) {
    const FailingOp ops[] = {FailingOp::GetText, FailingOp::GetParamNames, FailingOp::GetAnsiParam,
                             FailingOp::GetWideParam, FailingOp::GetIntParam};
    const KbLink::ProductProperty product = Product();
    for (const FailingOp op : ops) {
        for (int position = 0; position < 2; ++position) {
            const Common::Error error = FailingChain(op, position);
            const long live = Allocations::Live();
            {
                std::string link = "old";
                EXPECT_THROW(KbLink::BuildLinkByError(error, link, product, kMachine, KbLinkTest::TestModulePath), KbLinkTest::HostFailure)
                    << "op " << static_cast<int>(op) << " in record " << position;
                EXPECT_THROW(KbLink::SerializeError(error, KbLinkTest::TestModulePath), KbLinkTest::HostFailure);
            }
            EXPECT_EQ(Allocations::Live(), live) << "op " << static_cast<int>(op) << " in record " << position;
            EXPECT_EQ(ChainCounts(error), (std::vector<std::int32_t>{1, 1}));
        }
    }
}

}  // namespace
