// Heap allocations made through operator new, counted and measured for the
// benchmarks.
//
// The benchmark program replaces the global operator new and delete; the
// library itself is not changed. The library allocates only through operator
// new, and OpenSSL's block AES and MD5 calls allocate nothing, so the count is
// every allocation a call makes.
#ifndef KB_LINK_BENCH_COUNTING_ALLOCATOR_H
#define KB_LINK_BENCH_COUNTING_ALLOCATOR_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace KbLinkBench {

struct AllocationTotals {
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
};

// What operator new has handed out since the program started.
AllocationTotals Allocations();

// Bytes held through operator new now, and the most held since StartPeak.
std::uint64_t LiveBytes();
void StartPeak();
std::uint64_t PeakBytes();

// The most heap `call` holds at once beyond what was held before it.
template <typename Call>
std::uint64_t PeakHeapOf(Call&& call) {
    const std::uint64_t before = LiveBytes();
    StartPeak();
    call();
    return PeakBytes() - before;
}

// Counts the allocations of a benchmark's timed loop and reports them per
// iteration as the counters "allocs" and "alloc_bytes".
// 48 bits of the link's MD5, exact in a counter: two builds that report the same
// figure for the same input made the same link.
double LinkDigest(const std::string& link);

// Makes one link with `makeLink(link)` into an empty string and reports the
// most heap the call held as "peak_heap", the link's length as "link_bytes" and
// its digest as "link_digest".
template <typename MakeLink>
void ReportPeakHeap(benchmark::State& state, MakeLink&& makeLink) {
    std::string link;
    const std::uint64_t peak = PeakHeapOf([&] { makeLink(link); });
    state.counters["peak_heap"] = static_cast<double>(peak);
    state.counters["link_bytes"] = static_cast<double>(link.size());
    state.counters["link_digest"] = LinkDigest(link);
}

class AllocationMeter {
public:
    AllocationMeter() : start_(Allocations()) {}
    void Report(benchmark::State& state) const;

private:
    AllocationTotals start_;
};

}  // namespace KbLinkBench

#endif  // KB_LINK_BENCH_COUNTING_ALLOCATOR_H
