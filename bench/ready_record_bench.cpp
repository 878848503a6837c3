// The ready kind of error record with many parameters, as the C interface makes
// it: the link of one record of 1,250 to 100,000 parameters of every form. The
// library asks the record for each name of its list, so the figure is the
// record's lookups together with the blob; time in proportion to the count shows
// as O(N) with a small RMS.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error_record.h"
#include "fixtures.h"
#include "lifecycle/library_state.h"
#include "link/error_link.h"

namespace {

Common::Error ReadyRecordWithParams(std::size_t count) {
    std::vector<Common::ErrorParam> params;
    params.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "parameter-" + std::to_string(i);
        switch (i % 3) {
            case 0: params.push_back({std::move(name), std::string("narrow value")}); break;
            case 1: params.push_back({std::move(name), std::u16string(u"wide value")}); break;
            default: params.push_back({std::move(name), static_cast<std::int64_t>(i)}); break;
        }
    }
    return Common::MakeError(7, u"many parameters", std::move(params));
}

void BM_ReadyRecordParamsLink(benchmark::State& state) {
    const Common::Error error = ReadyRecordWithParams(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string link;
        KbLink::BuildLinkByError(error, link, KbLinkBench::FixedProduct(), KbLinkBench::FixedMachineFields(),
                                 KbLink::LoadedModulePath);
        benchmark::DoNotOptimize(link.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadyRecordParamsLink)->Apply([](benchmark::internal::Benchmark* b) {
    for (std::int64_t n = 1'250; n <= 80'000; n *= 2) b->Arg(n);
    b->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
});

}  // namespace
