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

// The split alone over a stored record's fields (keys 100 and up, each holding
// a short text), without and with a record-like text in the first value: the
// cost grows with the records, not their square, while nothing in the values
// looks like a record; a record-like text makes the decoder weigh the places.
void BM_ReadQueryTextFields(benchmark::State& state) {
    const bool recordLike = state.range(1) != 0;
    std::string text = recordLike ? "5=\"a\";0123=\"b\";6=\"c\";" : "5=\"a\";";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        text += std::to_string(100 + i) + "=\"value\";";
    }
    for (auto _ : state) {
        KbLinkDecoder::QueryTextReading reading = KbLinkDecoder::ReadQueryText(text);
        benchmark::DoNotOptimize(reading.records.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadQueryTextFields)->ArgsProduct({{10, 1000, 10000}, {0, 1}});

}  // namespace
