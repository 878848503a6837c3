// Allocation failure: every allocation an operation makes fails in turn, the first,
// then the second, and so on until the call runs through. Each time std::bad_alloc
// reaches the caller, the heap holds exactly what it held before, every count of
// the chain is back and the machine facts are untouched; the call that runs through
// gives the same result as an undisturbed one. A link operation that fails leaves
// `link` empty, whatever it held before, so no part of the query text (the
// caller's start included) is left for a host to log or show; and no block it
// frees, whether it fails or not, still holds an error's text or a record of
// the query.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "baseline.h"
#include "calls.h"
#include "counting_heap.h"

namespace {

using KbLinkHardening::Baseline;
using KbLinkHardening::FreshOutputs;
using KbLinkHardening::Inputs;
using KbLinkHardening::InputsCase;
using KbLinkHardening::NamedOperation;
using KbLinkHardening::Outputs;
namespace Heap = KbLinkHardening::Heap;

std::int64_t AllocationsOfOneCall(const NamedOperation& operation, const Inputs& inputs) {
    Outputs outputs = FreshOutputs(inputs);
    const std::int64_t before = Heap::AllocationCount();
    operation.run(inputs, outputs);
    return Heap::AllocationCount() - before;
}

// Texts of the inputs that a link operation copies into buffers of its own: a
// description (as the host hands it over, and in UTF-8 as the blob holds it), a
// machine value as its record holds it, and a long description of the
// "beyond_area" inputs.
std::vector<std::string> PlaintextMarks() {
    const std::u16string texts[] = {u"was not found in the folder", u"\"Example Firmware Works Ltd.\";",
                                    std::u16string(32, u'x')};
    std::vector<std::string> marks;
    for (const std::u16string& text : texts) {
        std::string utf8;
        std::string utf16;
        for (const char16_t unit : text) {
            utf8 += static_cast<char>(unit);
            utf16 += static_cast<char>(unit & 0xFF);
            utf16 += static_cast<char>(unit >> 8);
        }
        marks.push_back(utf8);
        marks.push_back(utf16);
    }
    return marks;
}

class AllocationFailure : public testing::TestWithParam<std::tuple<NamedOperation, InputsCase>> {};

TEST_P(AllocationFailure, EachAllocationFailsInTurnAndLeavesNothingBehind) {
    const NamedOperation& operation = std::get<0>(GetParam());
    const Inputs inputs = std::get<1>(GetParam()).make();

    // The first call also settles whatever is built on first use.
    Outputs reference = FreshOutputs(inputs);
    operation.run(inputs, reference);
    const std::int64_t allocations = AllocationsOfOneCall(operation, inputs);

    const std::vector<std::string> marks = PlaintextMarks();
    std::int64_t failed = 0;
    for (;; ++failed) {
        ASSERT_LE(failed, allocations) << "a failure planned beyond the call's own allocations happened";
        const Baseline baseline(inputs.error);
        bool reachedCaller = false;
        bool otherException = false;
        bool happened = false;
        {
            Outputs outputs = FreshOutputs(inputs);
            Heap::WatchFreedBlocks(operation.makesLink ? &marks : nullptr);
            Heap::FailAt(failed);
            try {
                operation.run(inputs, outputs);
            } catch (const std::bad_alloc&) {
                reachedCaller = true;
            } catch (...) {
                otherException = true;
            }
            happened = Heap::StopFailing();
            EXPECT_EQ(Heap::FreedBlocksHolding(), 0) << "blocks freed with plaintext, allocation " << failed;
            Heap::WatchFreedBlocks(nullptr);
            if (happened && operation.makesLink) {
                EXPECT_EQ(outputs.link, "") << "link after allocation " << failed << " failed";
            }
            if (!happened) {
                EXPECT_TRUE(KbLinkHardening::SameOutputs(outputs, reference)) << "the call that ran through";
            }
        }
        baseline.ExpectRestored(inputs.error, failed);
        EXPECT_FALSE(otherException) << "allocation " << failed << " failed";
        EXPECT_EQ(reachedCaller, happened) << "allocation " << failed << " failed";
        if (!happened || HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(failed, allocations) << "the sweep missed allocations of the call";
    RecordProperty("allocation_points", static_cast<int>(failed));
    std::cout << "[ points   ] " << operation.name << ", " << std::get<1>(GetParam()).name << ": " << failed
              << " allocations failed in turn\n";
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, AllocationFailure,
                         testing::Combine(testing::ValuesIn(KbLinkHardening::kOperations),
                                          testing::ValuesIn(KbLinkHardening::kInputs)),
                         [](const testing::TestParamInfo<AllocationFailure::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
