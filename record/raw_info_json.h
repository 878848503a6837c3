// The stored form of a RawInfo: a versioned JSON document that an application
// keeps beside its log and reads back, byte for byte, in another process.
// docs/rawinfo-format.md describes it.
//
// The document is written and read without building a JSON document tree. The
// tree of the JSON library allocates inside its destructors, so a failed
// allocation there would end the process rather than reach the C interface's
// handler; here every allocation failure is an ordinary std::bad_alloc, and
// everything taken so far is released on the way out.
#ifndef KB_LINK_RECORD_RAW_INFO_JSON_H
#define KB_LINK_RECORD_RAW_INFO_JSON_H

#include <string>
#include <string_view>

#include "kb_link.h"

namespace KbLinkRecord {

inline constexpr const char* RawInfoFormatName = "kb_link-rawinfo";
inline constexpr int RawInfoFormatVersion = 1;

// Indented by two spaces, members in the documented order, a final line break.
std::string WriteRawInfo(const KbLink::RawInfo& info);

// Throws FormatError (format_error.h) when `text` is not JSON or not a
// version-1 record; its message names the member at fault ("errors.0.code:
// ..."). Throws std::bad_alloc and nothing else when memory runs out.
KbLink::RawInfo ReadRawInfo(std::string_view text);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_RAW_INFO_JSON_H
