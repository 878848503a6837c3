// The URL-safe base64 writer (RFC 4648, section 5, with the "=" padding kept).
#ifndef KB_LINK_TOKEN_BASE64URL_H
#define KB_LINK_TOKEN_BASE64URL_H

#include <cstddef>
#include <string>

namespace KbLink {

// Number of characters EncodeBase64Url writes for `count` bytes.
constexpr std::size_t Base64UrlLength(std::size_t count) { return (count + 2) / 3 * 4; }

// Appends the encoding of `count` bytes to `out`.
void AppendBase64Url(const void* bytes, std::size_t count, std::string& out);

std::string EncodeBase64Url(const void* bytes, std::size_t count);

}  // namespace KbLink

#endif  // KB_LINK_TOKEN_BASE64URL_H
