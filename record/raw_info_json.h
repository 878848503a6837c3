// The stored form of a RawInfo: a versioned JSON document that an application
// keeps beside its log and reads back, byte for byte, in another process.
// docs/rawinfo-format.md describes it.
#ifndef KB_LINK_RECORD_JSON_RAW_INFO_JSON_H
#define KB_LINK_RECORD_JSON_RAW_INFO_JSON_H

#include <string>
#include <string_view>

#include "kb_link.h"
#include "text_json.h"

namespace KbLinkRecord {

inline constexpr const char* RawInfoFormatName = "kb_link-rawinfo";
inline constexpr int RawInfoFormatVersion = 1;

Json RawInfoToJson(const KbLink::RawInfo& info);

// Throws FormatError when the document is not a version-1 record.
KbLink::RawInfo RawInfoFromJson(const Json& document);

// The document as indented text with a final line break.
std::string WriteRawInfo(const KbLink::RawInfo& info);

// Throws FormatError, also when `text` is not JSON.
KbLink::RawInfo ReadRawInfo(std::string_view text);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_JSON_RAW_INFO_JSON_H
