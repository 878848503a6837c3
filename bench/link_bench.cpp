// The link operations, each beside its floor: the same query text built as
// records and sealed by OpenSSL with plain code around it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "counting_allocator.h"
#include "fixtures.h"
#include "link/raw_info_link.h"
#include "link_floor.h"

namespace {

using KbLinkBench::AllocationMeter;
using KbLinkBench::Cipher;

// The record is complete (see RecordForQueryOf), so `info` is the same before
// every iteration and the call inserts nothing into it. The link starts empty
// each time, as a caller's would.
template <typename MakeLink>
void RunLinkByRawInfo(benchmark::State& state, MakeLink makeLink) {
    KbLink::RawInfo info = KbLinkBench::RecordForQueryOf(static_cast<std::size_t>(state.range(0)));

    // Both sides must build the very same query text, so they must give the same link.
    std::string ours;
    KbLink::BuildLinkByRawInfo(info, ours, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields());
    std::string floor;
    KbLinkBench::FloorLinkByRawInfo(info, floor, Cipher::AesBlock);
    if (ours != floor) {
        state.SkipWithError("the floor builds a different link");
        return;
    }

    const std::size_t fieldCount = info.fields.size();
    AllocationMeter meter;
    for (auto _ : state) {
        std::string link;
        makeLink(info, link);
        benchmark::DoNotOptimize(link.data());
    }
    meter.Report(state);
    KbLinkBench::ReportPeakHeap(state, [&](std::string& link) { makeLink(info, link); });
    if (info.fields.size() != fieldCount) state.SkipWithError("the call inserted keys into the record");
    const std::size_t queryBytes = KbLinkBench::QueryLengthOf(info);
    state.counters["query_bytes"] = static_cast<double>(queryBytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * queryBytes));
}

void BM_GetLinkByRawInfo(benchmark::State& state) {
    RunLinkByRawInfo(state, [](KbLink::RawInfo& info, std::string& link) {
        KbLink::BuildLinkByRawInfo(info, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields());
    });
}
void BM_GetLinkByRawInfoFloor(benchmark::State& state) {
    RunLinkByRawInfo(state, [](KbLink::RawInfo& info, std::string& link) {
        KbLinkBench::FloorLinkByRawInfo(info, link, Cipher::AesBlock);
    });
}
void BM_GetLinkByRawInfoFloorEvp(benchmark::State& state) {
    RunLinkByRawInfo(state, [](KbLink::RawInfo& info, std::string& link) {
        KbLinkBench::FloorLinkByRawInfo(info, link, Cipher::Evp);
    });
}

void QuerySizes(benchmark::internal::Benchmark* b) {
    for (int size : {512, 2048, 65536}) b->Arg(size);
}
BENCHMARK(BM_GetLinkByRawInfo)->Apply(QuerySizes);
BENCHMARK(BM_GetLinkByRawInfoFloor)->Apply(QuerySizes);
BENCHMARK(BM_GetLinkByRawInfoFloorEvp)->Apply(QuerySizes);

}  // namespace
