// The floor's error blob: the same bytes as the library's writer, written
// plainly into one string.
#ifndef KB_LINK_BENCH_ERROR_FLOOR_H
#define KB_LINK_BENCH_ERROR_FLOOR_H

#include <string>

#include "common/error.h"

namespace KbLinkBench {

// The blob of the whole chain, or empty text when no error is present.
std::string FloorErrorBlob(const Common::Error& error);

}  // namespace KbLinkBench

#endif  // KB_LINK_BENCH_ERROR_FLOOR_H
