// The stored record's reader when memory runs out: every allocation a reading
// makes fails in turn, the first, then the second, and so on until the reading
// runs through. Each time the reader throws std::bad_alloc and nothing else, and
// the heap holds exactly what it held before.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "counting_heap.h"
#include "format_error.h"
#include "raw_info_json.h"

namespace {

namespace Heap = KbLinkHardening::Heap;

// Every kind of member, each in both of its forms.
const char kFullRecord[] = R"({"format": "kb_link-rawinfo", "version": 1,
  "fields": {"1": "Windows", "12": {"base64": "TWHv"}, "4294967295": "a longer text than fits inline in a string"},
  "errors": [{"code": 26, "extra": "0xFFFFFFFFFFFFFFFF"}, {}, {"code": "0x5"}],
  "codes": "0x0000001A+0x00000005",
  "log": {"units": [97, 55296, 0]}})";

// A document refused late, after most of it is read, so that the fault's own
// message is made while the heap fails too.
const char kRefusedRecord[] = R"({"format": "kb_link-rawinfo", "version": 1,
  "fields": {"1": "Windows", "12": {"base64": "TWHv"}},
  "errors": [{"code": 26}, {"code": "0x100000000"}]})";

enum class Outcome { Read, Refused, NoMemory };

Outcome ReadOnce(const std::string& text) {
    try {
        KbLinkRecord::ReadRawInfo(text);
        return Outcome::Read;
    } catch (const KbLinkRecord::FormatError&) {
        return Outcome::Refused;
    } catch (const std::bad_alloc&) {
        return Outcome::NoMemory;
    }
}

TEST(RawInfoReaderFailure, EveryFailedAllocationIsNoMemoryAndLeaksNothing) {
    const std::pair<const char*, Outcome> documents[] = {{kFullRecord, Outcome::Read},
                                                         {kRefusedRecord, Outcome::Refused}};
    for (const auto& [document, outcome] : documents) {
        SCOPED_TRACE(document);
        const std::string text = document;
        int failures = 0;
        for (std::int64_t index = 0;; ++index) {
            const Heap::Live before = Heap::LiveBlocks();
            Heap::FailAt(index);
            const Outcome result = ReadOnce(text);
            const bool failed = Heap::StopFailing();
            ASSERT_EQ(Heap::LiveBlocks(), before) << "allocation " << index;
            if (!failed) {
                EXPECT_EQ(result, outcome);
                break;
            }
            ASSERT_EQ(result, Outcome::NoMemory) << "allocation " << index;
            ++failures;
        }
        // The reading allocates, so the loop above has met failures at all.
        EXPECT_GT(failures, 10);
    }
}

}  // namespace
