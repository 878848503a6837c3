// Strict conversions between UTF-8 and UTF-16, for the texts the record format
// and the tool show as Unicode. Anything that is not well-formed is refused
// rather than repaired, so that the caller can fall back to a lossless form.
#ifndef KB_LINK_RECORD_JSON_UNICODE_TEXT_H
#define KB_LINK_RECORD_JSON_UNICODE_TEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace KbLinkRecord {

// Well-formed UTF-8 (RFC 3629): no overlong forms, no encoded surrogates,
// nothing above U+10FFFF.
bool IsUtf8(std::string_view bytes);

// Nothing when `bytes` is not well-formed UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view bytes);

// Nothing when `units` holds a surrogate half that is not part of a pair.
std::optional<std::string> Utf16ToUtf8(std::u16string_view units);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_JSON_UNICODE_TEXT_H
