// Allocation failure: every allocation an operation makes fails in turn, the first,
// then the second, and so on until the call runs through. Each time std::bad_alloc
// reaches the caller, the heap holds exactly what it held before, every count of
// the chain is back and the machine facts are untouched; the call that runs through
// gives the same result as an undisturbed one. A link operation that fails leaves
// `link` empty, whatever it held before, so no part of the query text (the
// caller's start included) is left for a host to log or show.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <new>
#include <string>
#include <tuple>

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

class AllocationFailure : public testing::TestWithParam<std::tuple<NamedOperation, InputsCase>> {};

TEST_P(AllocationFailure, EachAllocationFailsInTurnAndLeavesNothingBehind) {
    const NamedOperation& operation = std::get<0>(GetParam());
    const Inputs inputs = std::get<1>(GetParam()).make();

    // The first call also settles whatever is built on first use.
    Outputs reference = FreshOutputs(inputs);
    operation.run(inputs, reference);
    const std::int64_t allocations = AllocationsOfOneCall(operation, inputs);

    std::int64_t failed = 0;
    for (;; ++failed) {
        ASSERT_LE(failed, allocations) << "a failure planned beyond the call's own allocations happened";
        const Baseline baseline(inputs.error);
        bool reachedCaller = false;
        bool otherException = false;
        bool happened = false;
        {
            Outputs outputs = FreshOutputs(inputs);
            Heap::FailAt(failed);
            try {
                operation.run(inputs, outputs);
            } catch (const std::bad_alloc&) {
                reachedCaller = true;
            } catch (...) {
                otherException = true;
            }
            happened = Heap::StopFailing();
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
