// Global operator new and delete for one test program: they keep the number and
// the bytes of the blocks that are live, count every allocation, and can make one
// chosen allocation fail. Linked only into the program of the failure-path tests.
//
// The over-aligned forms are left to the runtime: nothing in the library asks for
// an alignment beyond the default.
#ifndef KB_LINK_TESTS_HARDENING_COUNTING_HEAP_H
#define KB_LINK_TESTS_HARDENING_COUNTING_HEAP_H

#include <cstdint>
#include <string>
#include <vector>

namespace KbLinkHardening::Heap {

struct Live {
    std::int64_t blocks = 0;
    std::int64_t bytes = 0;
    bool operator==(const Live& other) const { return blocks == other.blocks && bytes == other.bytes; }
};

// The blocks allocated through operator new and not yet freed.
Live LiveBlocks();

// Allocations made through operator new since the program started.
std::int64_t AllocationCount();

// Makes the allocation `index` places from now fail with std::bad_alloc (0: the next
// one); those after it succeed again. Only allocations on the calling thread count,
// so nothing the test framework does on another thread can use the failure up.
void FailAt(std::int64_t index);

// Plans no failure any more. Returns whether the planned one happened.
bool StopFailing();

// From now on counts the blocks that are freed while still holding one of `texts`,
// byte for byte; an empty list stops watching. The list is kept by the caller
// until the watch stops.
void WatchFreedBlocks(const std::vector<std::string>* texts);
std::int64_t FreedBlocksHolding();

}  // namespace KbLinkHardening::Heap

#endif  // KB_LINK_TESTS_HARDENING_COUNTING_HEAP_H
