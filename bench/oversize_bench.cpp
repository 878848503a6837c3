// Oversize inputs, grown to the sizes the hardening tests use: a log up to 1 MiB,
// a chain up to 100,000 records and a parameter list up to 10,000 names. Each
// reports its complexity; time in proportion to the input shows as O(N) with a
// small RMS. The log and the chain start from the smallest input, and report the
// link's length and the most heap a call holds, so that time and memory per link
// byte can be compared across the whole range.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/error.h"
#include "counting_allocator.h"
#include "fixtures.h"
#include "lifecycle/library_state.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"

namespace {

// A record whose parameters are found by hash, so that the host's own lookups stay
// constant per name and the figure is the library's. Every parameter is a number.
struct IndexedRecord : Common::ErrorNode {
    std::string names;
    std::unordered_map<std::string, std::int64_t> values;
};

const IndexedRecord& AsIndexed(const Common::ErrorNode* node) { return *static_cast<const IndexedRecord*>(node); }

constexpr Common::ErrorOps kIndexedOps{
    [](Common::ErrorNode* node) { delete static_cast<IndexedRecord*>(node); },
    [](const Common::ErrorNode*) -> Common::ErrorNode* { return nullptr; },  // never called by the library
    [](std::u16string& text, const Common::ErrorNode*) { text = u"many parameters"; },
    [](const Common::ErrorNode* node, const char* name) { return AsIndexed(node).values.at(name); },
    [](const Common::ErrorNode*, const char*) -> const char* { return nullptr; },
    [](const Common::ErrorNode*, const char*) -> const char16_t* { return nullptr; },
    [](const Common::ErrorNode* node) { return AsIndexed(node).names.c_str(); },
};

Common::Error ErrorWithParams(std::size_t count) {
    auto record = std::make_unique<IndexedRecord>();
    record->refCount = 1;
    record->code = 7;
    record->cause = nullptr;
    record->ops = &kIndexedOps;
    record->extra = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "parameter-" + std::to_string(i);
        record->names += (i == 0 ? "" : ",") + name;
        record->values.emplace(name, static_cast<std::int64_t>(i));
    }
    return Common::Error(record.release());
}

void Sizes(benchmark::internal::Benchmark* b, std::int64_t largest) {
    for (std::int64_t n = largest / 8; n <= largest; n *= 2) b->Arg(n);
    b->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

// From the smallest input up to `largest` by factors of ten, the last step less.
void Range(benchmark::internal::Benchmark* b, std::int64_t smallest, std::int64_t largest) {
    for (std::int64_t n = smallest; 4 * n <= largest; n *= 10) b->Arg(n);
    b->Arg(largest)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

// The argument is the log's size in bytes. The record is complete after the first
// call, so every iteration does the same work.
void BM_OversizeLog(benchmark::State& state) {
    KbLink::RawInfo info;
    info.log.resize(static_cast<std::size_t>(state.range(0)) / 2);
    for (std::size_t i = 0; i < info.log.size(); ++i) info.log[i] = static_cast<char16_t>(i * 40503u);
    std::string scratch;
    KbLink::BuildLinkByRawInfo(info, scratch, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields());
    for (auto _ : state) {
        std::string link;
        KbLink::BuildLinkByRawInfo(info, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields());
        benchmark::DoNotOptimize(link.data());
    }
    KbLinkBench::ReportPeakHeap(state, [&](std::string& link) {
        KbLink::BuildLinkByRawInfo(info, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields());
    });
    if (state.range(0) != 0) state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OversizeLog)->Apply([](benchmark::internal::Benchmark* b) { Range(b, 1024, 1 << 20); });

// The same record without a log, the smallest link of the range; on its own, as a
// complexity needs sizes above zero.
void BM_OversizeLogNone(benchmark::State& state) { BM_OversizeLog(state); }
BENCHMARK(BM_OversizeLogNone)->Arg(0)->Unit(benchmark::kMillisecond);

// The argument is the number of records.
void BM_OversizeChainLink(benchmark::State& state) {
    const Common::Error chain = KbLinkBench::LongChain(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string link;
        KbLink::BuildLinkByError(chain, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields(), KbLink::LoadedModulePath);
        benchmark::DoNotOptimize(link.data());
    }
    KbLinkBench::ReportPeakHeap(state, [&](std::string& link) {
        KbLink::BuildLinkByError(chain, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields(), KbLink::LoadedModulePath);
    });
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OversizeChainLink)->Apply([](benchmark::internal::Benchmark* b) { Range(b, 1, 100'000); });

void BM_OversizeChainCapture(benchmark::State& state) {
    const Common::Error chain = KbLinkBench::LongChain(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        KbLink::RawInfo info;
        KbLink::CaptureRawInfo(chain, info, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields());
        benchmark::DoNotOptimize(info.codes.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OversizeChainCapture)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, 100'000); });

// The argument is the number of names.
void BM_OversizeParams(benchmark::State& state) {
    const Common::Error error = ErrorWithParams(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string link;
        KbLink::BuildLinkByError(error, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields(), KbLink::LoadedModulePath);
        benchmark::DoNotOptimize(link.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OversizeParams)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, 10'000); });

}  // namespace
