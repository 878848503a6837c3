// Strict conversions between UTF-8 and UTF-16, for the texts the record format
// and the tool show as Unicode. Anything that is not well-formed is refused
// rather than repaired, so that the caller can fall back to a lossless form.
// The byte forms of a character are the library's (unicode/utf8_sequence.h).
#ifndef KB_LINK_RECORD_JSON_UNICODE_TEXT_H
#define KB_LINK_RECORD_JSON_UNICODE_TEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace KbLinkRecord {

// Well-formed UTF-8 (RFC 3629): no overlong forms, no encoded surrogates,
// nothing above U+10FFFF.
bool IsUtf8(std::string_view bytes);

// Nothing when `bytes` is not well-formed UTF-8. The library's reading of file
// names replaces what is ill-formed instead, since a name must stay readable.
std::optional<std::u16string> Utf8ToUtf16(std::string_view bytes);

// Nothing when `units` holds a surrogate half that is not part of a pair. A JSON
// document's text is UTF-8 proper, so pairs are joined here, unlike the error
// blob's unit-wise form below.
std::optional<std::string> Utf16ToPairedUtf8(std::u16string_view units);

// The form in which the library writes wide text into the error blob: each
// UTF-16 unit on its own in one to three bytes, so a surrogate half, paired or
// not, is one three-byte sequence. Reads that form (and well-formed UTF-8) back
// into units; nothing when `bytes` is neither.
std::optional<std::u16string> UnitwiseUtf8ToUtf16(std::string_view bytes);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_JSON_UNICODE_TEXT_H
