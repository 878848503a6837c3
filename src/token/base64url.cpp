#include "token/base64url.h"

#include <cstdint>

namespace KbLink {
namespace {

// The standard alphabet with "+" and "/" already replaced by "-" and "_".
constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The bytes at `p` as a big-endian word; compilers make this one load and a byte swap.
inline std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Writes the four characters of the 24 bits in the top of `word`.
inline void WriteGroup(std::uint32_t word, char* dst) {
    dst[0] = kAlphabet[word >> 26];
    dst[1] = kAlphabet[(word >> 20) & 0x3F];
    dst[2] = kAlphabet[(word >> 14) & 0x3F];
    dst[3] = kAlphabet[(word >> 8) & 0x3F];
}

}  // namespace

void AppendBase64Url(const void* bytes, std::size_t count, std::string& out) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    const std::size_t start = out.size();
    out.resize(start + Base64UrlLength(count));
    char* dst = &out[start];

    // A group is read as a whole word while a fourth byte follows it; the word's
    // low byte is not encoded.
    std::size_t i = 0;
    for (; i + 4 <= count; i += 3, dst += 4) {
        WriteGroup(LoadBigEndian32(in + i), dst);
    }
    const std::size_t rest = count - i;
    if (rest == 0) {
        return;
    }
    const std::uint32_t word = std::uint32_t{in[i]} << 24 | (rest >= 2 ? std::uint32_t{in[i + 1]} << 16 : 0) |
                               (rest == 3 ? std::uint32_t{in[i + 2]} << 8 : 0);
    WriteGroup(word, dst);
    if (rest < 3) {
        dst[3] = '=';
    }
    if (rest < 2) {
        dst[2] = '=';
    }
}

std::string EncodeBase64Url(const void* bytes, std::size_t count) {
    std::string text;
    AppendBase64Url(bytes, count, text);
    return text;
}

}  // namespace KbLink
