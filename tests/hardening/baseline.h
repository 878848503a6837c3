// What must hold again after a call that failed half way: the heap as before, every
// count of the error chain as before and the machine facts untouched.
#ifndef KB_LINK_TESTS_HARDENING_BASELINE_H
#define KB_LINK_TESTS_HARDENING_BASELINE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "counting_heap.h"
#include "kb_link.h"
#include "lifecycle/library_state.h"
#include "support/fake_error.h"

namespace KbLinkHardening {

class Baseline {
public:
    // Take it before the call's output objects are made, and check it after they are
    // gone: whatever the call left in them is the caller's, not a leak.
    explicit Baseline(const Common::Error& error)
        : counts_(KbLinkTest::ChainCounts(error)), machine_(KbLink::MachineFields()), heap_(Heap::LiveBlocks()) {}

    // `step` names the failure in the messages.
    void ExpectRestored(const Common::Error& error, std::int64_t step) const {
        const Heap::Live heap = Heap::LiveBlocks();  // before anything below allocates
        EXPECT_EQ(heap.blocks, heap_.blocks) << "live blocks after step " << step;
        EXPECT_EQ(heap.bytes, heap_.bytes) << "live bytes after step " << step;
        EXPECT_EQ(KbLinkTest::ChainCounts(error), counts_) << "counts after step " << step;
        EXPECT_EQ(KbLink::MachineFields(), machine_) << "machine fields after step " << step;
    }

private:
    std::vector<std::int32_t> counts_;
    KbLink::FieldMap machine_;
    Heap::Live heap_;  // last, so that the copies above are part of it
};

}  // namespace KbLinkHardening

#endif  // KB_LINK_TESTS_HARDENING_BASELINE_H
