#include "token/base64url.h"

#include <cstdint>

namespace KbLink {
namespace {

// The standard alphabet with "+" and "/" already replaced by "-" and "_".
constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

void AppendBase64Url(const void* bytes, std::size_t count, std::string& out) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    const std::size_t start = out.size();
    out.resize(start + Base64UrlLength(count));
    char* dst = &out[start];

    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t group = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
        dst[0] = kAlphabet[group >> 18];
        dst[1] = kAlphabet[(group >> 12) & 0x3F];
        dst[2] = kAlphabet[(group >> 6) & 0x3F];
        dst[3] = kAlphabet[group & 0x3F];
        dst += 4;
    }
    const std::size_t rest = count - i;
    if (rest == 0) {
        return;
    }
    const std::uint32_t group = std::uint32_t{in[i]} << 16 | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
    dst[0] = kAlphabet[group >> 18];
    dst[1] = kAlphabet[(group >> 12) & 0x3F];
    dst[2] = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    dst[3] = '=';
}

std::string EncodeBase64Url(const void* bytes, std::size_t count) {
    std::string text;
    AppendBase64Url(bytes, count, text);
    return text;
}

}  // namespace KbLink
