/*
 * Replaces the program's operator new and delete with versions over malloc and aligned_alloc that
 * keep running totals. An allocation stores its size in front of the block and adds it to the
 * shared atomic counters; the matching delete reads the size back, lowers the live figure and
 * frees the original pointer. Benchmarks take differences between two readings of the totals. For
 * a peak, StartPeak must run before the measured call and PeakBytes after it.
 */
#include "counting_allocator.h"

#include <openssl/md5.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <new>

namespace KbLinkBench {
namespace {

// Calls and bytes only grow; live bytes fall on release. Constant initialization makes the
// counters ready for allocations made by other static initializers before main.
std::atomic<std::uint64_t> allocationCalls{0};
std::atomic<std::uint64_t> allocationBytes{0};
std::atomic<std::uint64_t> liveBytes{0};
std::atomic<std::uint64_t> peakBytes{0};

// Each block carries its size in front of it, so that a release knows what it
// gives back. The header keeps the alignment operator new promises.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void Count(std::size_t size) {
    allocationCalls.fetch_add(1, std::memory_order_relaxed);
    allocationBytes.fetch_add(size, std::memory_order_relaxed);
    const std::uint64_t live = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::uint64_t peak = peakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads `peak`, so the loop ends once this thread stores its figure or
    // another has stored one at least as high. With 100 bytes live and a peak of 120, a 50-byte
    // request raises the peak to 150.
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void* Track(void* raw, std::size_t header, std::size_t size) {
    Count(size);
    auto* block = static_cast<unsigned char*>(raw) + header;
    // The size fills the last bytes of the header, directly before the block, so it is found there
    // whatever the header's length.
    std::memcpy(block - sizeof(std::size_t), &size, sizeof size);
    return block;
}

// `header` must be the length given to Track, or the pointer returned is not the one the C
// allocator handed out.
void* Untrack(void* p, std::size_t header) {
    auto* block = static_cast<unsigned char*>(p);
    std::size_t size;
    std::memcpy(&size, block - sizeof(std::size_t), sizeof size);
    liveBytes.fetch_sub(size, std::memory_order_relaxed);
    return block - header;
}

void* Allocate(std::size_t size) {
    // The header makes even a zero-byte request a real block with its own address. Only the
    // requested size is counted, and only when malloc succeeds.
    if (void* raw = std::malloc(kHeader + size)) {
        return Track(raw, kHeader, size);
    }
    throw std::bad_alloc();
}

void Release(void* p) noexcept {
    if (p != nullptr) {
        std::free(Untrack(p, kHeader));
    }
}

// The header is one alignment unit, so the block stays aligned.
std::size_t AlignedHeader(std::align_val_t alignment) {
    // A smaller alignment is raised to kHeader, which leaves room for the stored size.
    return std::max(kHeader, static_cast<std::size_t>(alignment));
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    const std::size_t align = AlignedHeader(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (align + size + align - 1) / align * align;
    // For 100 bytes aligned to 64, `rounded` is 192: a 64-byte header and 128 bytes for the block.
    if (void* raw = std::aligned_alloc(align, rounded)) {
        return Track(raw, align, size);
    }
    throw std::bad_alloc();
}

// Needs the alignment used to allocate, since the header's length is worked out from it again.
void ReleaseAligned(void* p, std::align_val_t alignment) noexcept {
    if (p != nullptr) {
        std::free(Untrack(p, AlignedHeader(alignment)));
    }
}

}  // namespace

AllocationTotals Allocations() {
    return {allocationCalls.load(std::memory_order_relaxed), allocationBytes.load(std::memory_order_relaxed)};
}

// Starting from the live figure rather than zero keeps PeakHeapOf's unsigned subtraction from
// wrapping when the call allocates nothing. There is one peak for the program, so measurements
// must not overlap.
void StartPeak() { peakBytes.store(liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }

std::uint64_t LiveBytes() { return liveBytes.load(std::memory_order_relaxed); }

std::uint64_t PeakBytes() { return peakBytes.load(std::memory_order_relaxed); }

double LinkDigest(const std::string& link) {
    unsigned char digest[MD5_DIGEST_LENGTH];
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    MD5(reinterpret_cast<const unsigned char*>(link.data()), link.size(), digest);
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
    std::uint64_t bits = 0;
    // Takes the first six digest bytes, highest first; 48 bits fit in a double's 53-bit
    // significand without rounding.
    for (int i = 0; i < 6; ++i) bits = bits << 8 | digest[i];
    return static_cast<double>(bits);
}

void AllocationMeter::Report(benchmark::State& state) const {
    // Read before the counters are touched, because adding an entry to that map allocates too. The
    // averages divide by the iterations: 3000 calls in 1000 iterations show as 3.
    const AllocationTotals end = Allocations();
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(end.calls - start_.calls), benchmark::Counter::kAvgIterations);
    state.counters["alloc_bytes"] =
        benchmark::Counter(static_cast<double>(end.bytes - start_.bytes), benchmark::Counter::kAvgIterations);
}

}  // namespace KbLinkBench

// The replacements, for the whole benchmark program (the library's objects
// are linked into it statically).
void* operator new(std::size_t size) { return KbLinkBench::Allocate(size); }
void* operator new[](std::size_t size) { return KbLinkBench::Allocate(size); }
// The exception must be caught here, as one leaving a noexcept function ends the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return KbLinkBench::Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return KbLinkBench::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return KbLinkBench::AllocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return KbLinkBench::AllocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    return operator new(size, alignment, tag);
}

void operator delete(void* p) noexcept { KbLinkBench::Release(p); }
void operator delete[](void* p) noexcept { KbLinkBench::Release(p); }
// The size passed in is not needed, as the header already holds it.
void operator delete(void* p, std::size_t) noexcept { KbLinkBench::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { KbLinkBench::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { KbLinkBench::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { KbLinkBench::Release(p); }
// Over-aligned blocks need their own release: their header can be longer than kHeader, so Release
// would step back too little.
void operator delete(void* p, std::align_val_t a) noexcept { KbLinkBench::ReleaseAligned(p, a); }
void operator delete[](void* p, std::align_val_t a) noexcept { KbLinkBench::ReleaseAligned(p, a); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { KbLinkBench::ReleaseAligned(p, a); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { KbLinkBench::ReleaseAligned(p, a); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept { KbLinkBench::ReleaseAligned(p, a); }
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    KbLinkBench::ReleaseAligned(p, a);
}
