// Global operator new and delete for one test program: they count live allocations
// and can make a chosen allocation fail. Linked into the failure tests only.
#ifndef KB_LINK_TESTS_ERROR_FAILING_ALLOCATOR_H
#define KB_LINK_TESTS_ERROR_FAILING_ALLOCATOR_H

namespace KbLinkTest::Allocations {

// Makes the allocation `index` places from now fail with std::bad_alloc (0: the
// next one); the ones after it succeed again.
void FailAt(long index);

// No allocation fails.
void StopFailing();

// Allocations made through operator new and not yet freed.
long Live();

}  // namespace KbLinkTest::Allocations

#endif  // KB_LINK_TESTS_ERROR_FAILING_ALLOCATOR_H
