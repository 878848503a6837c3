// Heap allocations made through operator new, counted for the benchmarks.
//
// The benchmark program replaces the global operator new and delete; the
// library itself is not changed. The library allocates only through operator
// new, and OpenSSL's block AES and MD5 calls allocate nothing, so the count is
// every allocation a call makes.
#ifndef KB_LINK_BENCH_COUNTING_ALLOCATOR_H
#define KB_LINK_BENCH_COUNTING_ALLOCATOR_H

#include <benchmark/benchmark.h>

#include <cstdint>

namespace KbLinkBench {

struct AllocationTotals {
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
};

// What operator new has handed out since the program started.
AllocationTotals Allocations();

// Counts the allocations of a benchmark's timed loop and reports them per
// iteration as the counters "allocs" and "alloc_bytes".
class AllocationMeter {
public:
    AllocationMeter() : start_(Allocations()) {}
    void Report(benchmark::State& state) const;

private:
    AllocationTotals start_;
};

}  // namespace KbLinkBench

#endif  // KB_LINK_BENCH_COUNTING_ALLOCATOR_H
