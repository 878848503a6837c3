/*
 * Routes the replaced operator new and delete forms through one Allocate and one Free, built on
 * malloc and free. Two atomics carry the state between calls: the live count and a countdown that
 * FailAt arms, Allocate runs down and StopFailing disarms.
 */
#include "failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace KbLinkTest::Allocations {
namespace {

std::atomic<long> live{0};
std::atomic<long> untilFailure{-1};  // negative: no failure planned

void* Allocate(std::size_t size) {
    long remaining = untilFailure.load();
    // A failed exchange reloads `remaining`, so each call takes its own number. After FailAt(2)
    // calls see 2, 1, 0; the third throws and leaves -1, which disarms the countdown.
    while (remaining >= 0 && !untilFailure.compare_exchange_weak(remaining, remaining - 1)) {
    }
    if (remaining == 0) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for exhaustion.
    void* const block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++live;
    return block;
}

void Free(void* block) noexcept {
    // Deleting null is legal and was never counted.
    if (block != nullptr) {
        --live;
        std::free(block);
    }
}

}  // namespace

void FailAt(long index) { untilFailure = index; }
void StopFailing() { untilFailure = -1; }
long Live() { return live.load(); }

}  // namespace KbLinkTest::Allocations

void* operator new(std::size_t size) { return KbLinkTest::Allocations::Allocate(size); }
void* operator new[](std::size_t size) { return KbLinkTest::Allocations::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving this noexcept form would terminate the program; a planned failure
    // becomes null.
    try {
        return KbLinkTest::Allocations::Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { KbLinkTest::Allocations::Free(block); }
void operator delete[](void* block) noexcept { KbLinkTest::Allocations::Free(block); }
void operator delete(void* block, std::size_t) noexcept { KbLinkTest::Allocations::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { KbLinkTest::Allocations::Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { KbLinkTest::Allocations::Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { KbLinkTest::Allocations::Free(block); }
