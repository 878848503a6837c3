// What the library adds to the host's start-up: gathering the machine facts.
#include <benchmark/benchmark.h>

#include "counting_allocator.h"
#include "machine/machine_fields.h"
#include "machine/random.h"
#include "platform/platform.h"

namespace {

// A fresh random source each time, as each load of the library has, so that
// every iteration also opens the cryptographic source and seeds the fallback
// generator.
void BM_CollectMachineFields(benchmark::State& state) {
    const KbLink::Platform::Services& system = KbLink::Platform::System();
    KbLinkBench::AllocationMeter meter;
    for (auto _ : state) {
        KbLink::RandomSource random(system);
        KbLink::FieldMap fields = KbLink::CollectMachineFields(system, random);
        benchmark::DoNotOptimize(fields.size());
    }
    meter.Report(state);
}
BENCHMARK(BM_CollectMachineFields);

}  // namespace
