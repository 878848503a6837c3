// The inputs that need nothing but the library's interface and the ready error
// records, so that a host built against the shared library can use them too.
#ifndef KB_LINK_BENCH_CHAINS_H
#define KB_LINK_BENCH_CHAINS_H

#include <cstddef>
#include <string>

#include "common/error.h"
#include "kb_link.h"

namespace KbLinkBench {

const KbLink::ProductProperty& FixedProduct();

// A three-record chain as a host raises it: descriptions, and narrow, wide and
// number parameters. Its link has about 600 bytes of query text.
Common::Error TypicalChain();

// A chain of `records` records like those of the typical chain, each with a
// description and two parameters.
Common::Error LongChain(std::size_t records);

// Printable bytes, never zero.
std::string TextOf(std::size_t length);

// The heap blocks a captured record cannot do without: one per field-map entry
// and per value too long for a string's inline buffer, one for `codes` and one
// for `errors`.
double BlocksTheRecordHolds(const KbLink::RawInfo& info);

}  // namespace KbLinkBench

#endif  // KB_LINK_BENCH_CHAINS_H
