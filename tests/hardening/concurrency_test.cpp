// Many threads call the three exported operations at once, sharing one
// Common::Error per input and each call with its own outputs. With the same
// machine facts a link is deterministic, so every result must equal the one the
// same call gives on a single thread, and every count must be back afterwards.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "calls.h"
#include "support/fake_error.h"

namespace {

using KbLinkHardening::FreshOutputs;
using KbLinkHardening::Inputs;
using KbLinkHardening::kInputs;
using KbLinkHardening::kOperations;
using KbLinkHardening::Outputs;

constexpr int kThreads = 8;
constexpr int kRounds = 2000;        // per thread; each round calls all three operations
constexpr std::size_t kExported = 3;  // the first three entries of kOperations
constexpr std::size_t kInputCount = std::size(kInputs);

TEST(Concurrency, AllThreeOperationsAtOnceGiveTheSingleThreadedResults) {
    std::vector<Inputs> inputs;
    for (const auto& inputsCase : kInputs) {
        inputs.push_back(inputsCase.make());
    }
    std::array<std::array<Outputs, kExported>, kInputCount> expected;
    std::vector<std::vector<std::int32_t>> counts;
    for (std::size_t i = 0; i < kInputCount; ++i) {
        for (std::size_t op = 0; op < kExported; ++op) {
            expected[i][op] = FreshOutputs(inputs[i]);
            kOperations[op].run(inputs[i], expected[i][op]);
        }
        counts.push_back(KbLinkTest::ChainCounts(inputs[i].error));
    }

    std::atomic<int> waiting{kThreads};
    std::atomic<long> calls{0};
    std::atomic<long> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All threads start together, so that the calls overlap from the first one.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            for (int round = 0; round < kRounds; ++round) {
                const std::size_t i = static_cast<std::size_t>(round) % kInputCount;
                for (std::size_t k = 0; k < kExported; ++k) {
                    // Each thread starts its round with another operation.
                    const std::size_t op = (k + static_cast<std::size_t>(t)) % kExported;
                    Outputs outputs = FreshOutputs(inputs[i]);
                    kOperations[op].run(inputs[i], outputs);
                    calls.fetch_add(1, std::memory_order_relaxed);
                    if (!KbLinkHardening::SameOutputs(outputs, expected[i][op])) {
                        mismatches.fetch_add(1, std::memory_order_relaxed);
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(calls.load(), long{kThreads} * kRounds * long{kExported});
    EXPECT_EQ(mismatches.load(), 0);
    for (std::size_t i = 0; i < kInputCount; ++i) {
        EXPECT_EQ(KbLinkTest::ChainCounts(inputs[i].error), counts[i]) << kInputs[i].name;
    }
}

}  // namespace
