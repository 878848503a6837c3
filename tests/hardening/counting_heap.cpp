/*
 * Replaces the program's plain and nothrow operator new and delete with a heap that counts blocks,
 * makes one chosen allocation fail and searches freed blocks for given texts. The counts are
 * shared by all threads, while the failure plan and the watch belong to the thread that set them.
 * A test sets the watch, then FailAt, runs the call, and calls StopFailing before it checks the
 * results, so that its own allocations are not hit.
 */
#include "counting_heap.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace KbLinkHardening::Heap {
namespace {

// Each block carries its size in front of it, so that a free can subtract it
// whichever form of delete is used. The header keeps the default alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<std::int64_t> liveBlocks{0};
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> allocations{0};

// Negative: no failure planned. Counted down by the planning thread only.
thread_local std::int64_t untilFailure = -1;
thread_local bool failed = false;

// Read by Free on the watching thread only.
thread_local const std::vector<std::string>* watched = nullptr;
thread_local std::int64_t freedHolding = 0;

// Both sides are compared as unsigned, since a plain char may be signed: byte 0xE9 would otherwise
// be 233 on one side and -23 on the other.
bool Holds(const unsigned char* bytes, std::size_t size, const std::string& text) {
    const auto* const end = bytes + size;
    return std::search(bytes, end, text.begin(), text.end(),
                       [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }) != end;
}

void* Allocate(std::size_t size) {
    // With FailAt(2) the calls see 2, 1 and 0, so the third throws; the count then rests at -1 and
    // later allocations are not made to fail.
    if (untilFailure >= 0 && untilFailure-- == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    auto* const block = static_cast<unsigned char*>(std::malloc(kHeader + size));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    allocations.fetch_add(1, std::memory_order_relaxed);
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    return block + kHeader;
}

// A planned failure shows here as nullptr, yet StopFailing still reports it.
void* AllocateNoThrow(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void Free(void* pointer) noexcept {
    if (pointer == nullptr) {
        return;
    }
    auto* const block = static_cast<unsigned char*>(pointer) - kHeader;
    const std::size_t size = *reinterpret_cast<std::size_t*>(block);
    // The search has to precede std::free, while the contents can still be read. any_of adds at
    // most one per block, however many of the texts it holds.
    if (watched != nullptr) {
        const auto* const bytes = static_cast<const unsigned char*>(pointer);
        freedHolding += std::any_of(watched->begin(), watched->end(),
                                    [&](const std::string& text) { return Holds(bytes, size, text); });
    }
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    liveBytes.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

Live LiveBlocks() { return {liveBlocks.load(), liveBytes.load()}; }

std::int64_t AllocationCount() { return allocations.load(); }

void FailAt(std::int64_t index) {
    failed = false;
    untilFailure = index;
}

bool StopFailing() {
    untilFailure = -1;
    return failed;
}

void WatchFreedBlocks(const std::vector<std::string>* texts) {
    // Only the pointer is kept, so the texts must outlive the watch. Setting or ending a watch
    // clears the count, so read it first.
    watched = texts != nullptr && !texts->empty() ? texts : nullptr;
    freedHolding = 0;
}

std::int64_t FreedBlocksHolding() { return freedHolding; }

}  // namespace KbLinkHardening::Heap

namespace Heap = KbLinkHardening::Heap;

void* operator new(std::size_t size) { return Heap::Allocate(size); }
void* operator new[](std::size_t size) { return Heap::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Heap::AllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Heap::AllocateNoThrow(size); }
void operator delete(void* pointer) noexcept { Heap::Free(pointer); }
void operator delete[](void* pointer) noexcept { Heap::Free(pointer); }
// The size passed in is ignored; the header holds the one that was requested.
void operator delete(void* pointer, std::size_t) noexcept { Heap::Free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Heap::Free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Heap::Free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Heap::Free(pointer); }
