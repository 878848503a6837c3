// The URL-safe base64 writer (RFC 4648, section 5, with the "=" padding kept).
#ifndef KB_LINK_TOKEN_BASE64URL_H
#define KB_LINK_TOKEN_BASE64URL_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace KbLink {

// Number of characters EncodeBase64Url writes for `count` bytes.
constexpr std::size_t Base64UrlLength(std::size_t count) { return (count + 2) / 3 * 4; }

// Appends the encoding of `count` bytes to `out`.
void AppendBase64Url(const void* bytes, std::size_t count, std::string& out);

std::string EncodeBase64Url(const void* bytes, std::size_t count);

// Writes the encoding, Base64UrlLength(count) characters, at `out`; answers its end.
char* WriteBase64Url(const void* bytes, std::size_t count, char* out);

// Encodes in place: `area` holds Base64UrlLength(count) bytes, the last `count`
// of which are the input. Afterwards the whole area holds their encoding. The
// writer stays behind the reader all the way, so no second buffer is needed.
void EncodeBase64UrlInPlace(char* area, std::size_t count);

namespace detail {

// Encodes `blocks` runs of 12 bytes into 16 characters each. A kernel reads 16
// bytes per run (the 4 behind the run are not used), and reads each run before it
// writes the characters of that run, so the output may overlap input that lies
// at least 4 bytes ahead of it.
using Base64UrlKernel = void (*)(const std::uint8_t* in, char* out, std::size_t blocks);

// Plain code, on every processor.
Base64UrlKernel PortableBase64UrlKernel();

// SSSE3 code, or null where the processor (or the build's target) has none.
Base64UrlKernel VectorBase64UrlKernel();

// The writer with a given kernel; `out` has room for Base64UrlLength(count).
void EncodeBase64UrlWith(Base64UrlKernel kernel, const std::uint8_t* in, std::size_t count, char* out);

}  // namespace detail
}  // namespace KbLink

#endif  // KB_LINK_TOKEN_BASE64URL_H
