// The inputs every benchmark shares, fixed so that runs are comparable.
#ifndef KB_LINK_BENCH_FIXTURES_H
#define KB_LINK_BENCH_FIXTURES_H

#include <cstddef>
#include <string>

#include "chains.h"
#include "common/error.h"
#include "kb_link.h"

namespace KbLinkBench {

// Machine facts as a Windows host would report them.
const KbLink::FieldMap& FixedMachineFields();

// A record as GetRawInfoByError captures it, which already holds every key
// that GetLinkByRawInfo would fill in, so the call inserts nothing and each
// iteration does the same work. Its log is sized so that the query text is
// within a few bytes of `queryLength` without exceeding it.
KbLink::RawInfo RecordForQueryOf(std::size_t queryLength);

// Length of the query text that GetLinkByRawInfo builds for a complete record.
std::size_t QueryLengthOf(const KbLink::RawInfo& info);

}  // namespace KbLinkBench

#endif  // KB_LINK_BENCH_FIXTURES_H
