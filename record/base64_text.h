// Standard base64 (RFC 4648, section 4, with padding), the record format's
// lossless form for bytes that are not UTF-8 text.
#ifndef KB_LINK_RECORD_JSON_BASE64_TEXT_H
#define KB_LINK_RECORD_JSON_BASE64_TEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace KbLinkRecord {

std::string EncodeBase64(std::string_view bytes);

// Strict: the standard alphabet, a multiple of four characters, "=" only as
// final padding and unused bits zero, so each byte run has exactly one text.
// The decoder's reader, which the link's URL-safe base64 also goes through.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_JSON_BASE64_TEXT_H
