// Strict base64url decoding into storage the caller provides, for values the
// decoder needs only while it reads them.
#ifndef KB_LINK_DECODER_BASE64_INTO_H
#define KB_LINK_DECODER_BASE64_INTO_H

#include <cstddef>
#include <optional>
#include <string_view>

namespace KbLinkDecoder::detail {

// DecodeBase64Url's bytes written to `out`, which has room for `room` bytes;
// their number, or nothing when the text is not strict padded base64url or its
// bytes do not fit.
std::optional<std::size_t> DecodeBase64UrlInto(std::string_view text, char* out, std::size_t room);

}  // namespace KbLinkDecoder::detail

#endif  // KB_LINK_DECODER_BASE64_INTO_H
