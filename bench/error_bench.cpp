// The two operations that start from a live error. GetLinkByError is measured
// beside its floor: the same blob and records written plainly and sealed by
// OpenSSL.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "counting_allocator.h"
#include "fixtures.h"
#include "lifecycle/library_state.h"
#include "link/error_link.h"
#include "link_floor.h"

namespace {

using KbLinkBench::AllocationMeter;
using KbLinkBench::Cipher;

// The records of the long chain: enough for a query text beyond the fixed area.
constexpr std::size_t kLongChainRecords = 24;

// Compares the library's link with the floor's once, untimed, and skips the row when they differ,
// so that no time is shown for a floor that does other work. Library and floor rows both run
// through here and differ just in makeLink, which has to use the same product and machine facts as
// the comparison.
template <typename MakeLink>
void RunLinkByError(benchmark::State& state, const Common::Error& error, MakeLink makeLink) {
    const KbLink::ProductProperty& product = KbLinkBench::FixedProduct();
    const KbLink::FieldMap& machine = KbLinkBench::FixedMachineFields();

    std::string ours;
    KbLink::BuildLinkByError(error, ours, product, machine, KbLink::LoadedModulePath);
    std::string floor;
    KbLinkBench::FloorLinkByError(error, floor, product, machine, Cipher::AesBlock);
    if (ours != floor) {
        state.SkipWithError("the floor builds a different link");
        return;
    }

    // Made after the comparison, so that the allocations of those two links stay out of the figure
    // per iteration.
    AllocationMeter meter;
    for (auto _ : state) {
        // A string kept outside the loop would keep its capacity, and later passes would no longer
        // show what the result costs to allocate.
        std::string link;
        makeLink(error, link);
        benchmark::DoNotOptimize(link.data());
    }
    meter.Report(state);
    // Calls makeLink again, so it follows meter.Report, which would otherwise count this call too.
    KbLinkBench::ReportPeakHeap(state, [&](std::string& link) { makeLink(error, link); });
    // The floor's writer gives the length for the library's rows as well, since the links were
    // found equal above.
    std::string query;
    KbLinkBench::FloorErrorQueryText(error, query, product, machine);
    const std::size_t queryBytes = query.size();
    state.counters["query_bytes"] = static_cast<double>(queryBytes);
}

void Ours(const Common::Error& error, std::string& link) {
    KbLink::BuildLinkByError(error, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields(), KbLink::LoadedModulePath);
}
void Floor(const Common::Error& error, std::string& link) {
    KbLinkBench::FloorLinkByError(error, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields(),
                                  Cipher::AesBlock);
}

void BM_GetLinkByErrorTypical(benchmark::State& state) { RunLinkByError(state, KbLinkBench::TypicalChain(), Ours); }
void BM_GetLinkByErrorTypicalFloor(benchmark::State& state) {
    RunLinkByError(state, KbLinkBench::TypicalChain(), Floor);
}
void BM_GetLinkByErrorLong(benchmark::State& state) {
    // The chain is built once, as the argument, before the timed loop starts.
    RunLinkByError(state, KbLinkBench::LongChain(kLongChainRecords), Ours);
}
void BM_GetLinkByErrorLongFloor(benchmark::State& state) {
    RunLinkByError(state, KbLinkBench::LongChain(kLongChainRecords), Floor);
}
BENCHMARK(BM_GetLinkByErrorTypical);
BENCHMARK(BM_GetLinkByErrorTypicalFloor);
BENCHMARK(BM_GetLinkByErrorLong);
BENCHMARK(BM_GetLinkByErrorLongFloor);

// A fresh record each time, as a host capturing an error would pass.
void BM_GetRawInfoByError(benchmark::State& state) {
    const Common::Error error = KbLinkBench::TypicalChain();
    AllocationMeter meter;
    for (auto _ : state) {
        KbLink::RawInfo info;
        KbLink::CaptureRawInfo(error, info, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields());
        benchmark::DoNotOptimize(info.codes.data());
    }
    meter.Report(state);
    // The loop's records are gone when their passes end, so one more is captured, after the
    // report, to count the blocks a live record holds.
    KbLink::RawInfo info;
    KbLink::CaptureRawInfo(error, info, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields());
    state.counters["record_blocks"] = KbLinkBench::BlocksTheRecordHolds(info);
}
BENCHMARK(BM_GetRawInfoByError);

}  // namespace
