// The service's side: ReadLink over a typical link from an error and over
// stored records' links with logs, with the allocations per call. Shown for
// reference; the decoder has no floor of its own.
#include <benchmark/benchmark.h>

#include <string>

#include "counting_allocator.h"
#include "fixtures.h"
#include "kb_link_decoder.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"
#include "platform/platform.h"
#include "token/settings.h"

namespace {

KbLinkDecoder::DecoderSettings BuildSettings(std::size_t wrongKeysFirst) {
    KbLinkDecoder::DecoderSettings settings{std::string(KbLink::BaseUrl), {}};
    for (std::size_t i = 0; i < wrongKeysFirst; ++i) {
        settings.keys.push_back({"retired " + std::to_string(i), "FEDCBA987654321" + std::to_string(i % 10)});
    }
    settings.keys.push_back({"build", std::string(reinterpret_cast<const char*>(KbLink::LinkKey), KbLink::LinkKeySize)});
    return settings;
}

void RunReadLink(benchmark::State& state, const std::string& link, std::size_t wrongKeysFirst) {
    const KbLinkDecoder::DecoderSettings settings = BuildSettings(wrongKeysFirst);
    KbLinkBench::AllocationMeter meter;
    for (auto _ : state) {
        KbLinkDecoder::LinkReport report = KbLinkDecoder::ReadLink(link, settings);
        benchmark::DoNotOptimize(report.records.data());
    }
    meter.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * link.size()));
}

void BM_ReadLinkTypicalChain(benchmark::State& state) {
    std::string link;
    KbLink::BuildLinkByError(KbLinkBench::TypicalChain(), link, KbLinkBench::FixedProduct(),
                             KbLinkBench::FixedMachineFields(), KbLink::Platform::GetModulePath);
    RunReadLink(state, link, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_ReadLinkTypicalChain)->Arg(0)->Arg(3);

void BM_ReadLinkRecordWithLog(benchmark::State& state) {
    KbLink::RawInfo info = KbLinkBench::RecordForQueryOf(static_cast<std::size_t>(state.range(0)));
    std::string link;
    KbLink::BuildLinkByRawInfo(info, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields());
    RunReadLink(state, link, 0);
}
BENCHMARK(BM_ReadLinkRecordWithLog)->Arg(512)->Arg(2048)->Arg(65536);

}  // namespace
