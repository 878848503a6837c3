#include "token/base64url.h"

namespace KbLink {
namespace detail {
namespace {

// The standard alphabet with "+" and "/" already replaced by "-" and "_".
constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Bytes a kernel reads for one run of 12.
constexpr std::size_t kKernelRead = 16;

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

// Each group of three is read as a whole word before its characters are written;
// the word's low byte is not encoded.
void PortableKernel(const std::uint8_t* in, char* out, std::size_t blocks) {
    for (std::size_t i = 0; i < 4 * blocks; ++i, in += 3, out += 4) {
        WriteGroup(LoadBigEndian32(in), out);
    }
}

// The kernel for this processor, chosen on first use.
Base64UrlKernel FastestKernel() {
    static const Base64UrlKernel kernel =
        VectorBase64UrlKernel() != nullptr ? VectorBase64UrlKernel() : PortableBase64UrlKernel();
    return kernel;
}

}  // namespace

Base64UrlKernel PortableBase64UrlKernel() { return PortableKernel; }

void EncodeBase64UrlWith(Base64UrlKernel kernel, const std::uint8_t* in, std::size_t count, char* out) {
    const std::size_t blocks = count >= kKernelRead ? (count - kKernelRead) / 12 + 1 : 0;
    kernel(in, out, blocks);
    std::size_t i = 12 * blocks;
    out += 16 * blocks;

    // The groups behind the last whole run of the kernel. The group is read into
    // `word` before its characters are written, which in place may overwrite it.
    for (; i + 3 <= count; i += 3, out += 4) {
        const std::uint32_t word = std::uint32_t{in[i]} << 24 | std::uint32_t{in[i + 1]} << 16 |
                                   std::uint32_t{in[i + 2]} << 8;
        WriteGroup(word, out);
    }
    const std::size_t rest = count - i;
    if (rest == 0) {
        return;
    }
    const std::uint32_t word = std::uint32_t{in[i]} << 24 | (rest == 2 ? std::uint32_t{in[i + 1]} << 16 : 0);
    WriteGroup(word, out);
    out[3] = '=';
    if (rest == 1) {
        out[2] = '=';
    }
}

}  // namespace detail

void AppendBase64Url(const void* bytes, std::size_t count, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + Base64UrlLength(count));
    WriteBase64Url(bytes, count, out.data() + start);
}

char* WriteBase64Url(const void* bytes, std::size_t count, char* out) {
    detail::EncodeBase64UrlWith(detail::FastestKernel(), static_cast<const std::uint8_t*>(bytes), count, out);
    return out + Base64UrlLength(count);
}

std::string EncodeBase64Url(const void* bytes, std::size_t count) {
    std::string text;
    AppendBase64Url(bytes, count, text);
    return text;
}

// The reader starts Base64UrlLength(count) - count bytes ahead of the writer, a
// third of the input, and the gap shrinks by one byte per group of three: four
// per run of the kernel. The kernel runs end 4 bytes before the input does, where
// the gap is still at least 4, and from there on the groups are read whole before
// they are written.
void EncodeBase64UrlInPlace(char* area, std::size_t count) {
    const std::size_t length = Base64UrlLength(count);
    const auto* in = reinterpret_cast<const std::uint8_t*>(area + (length - count));
    detail::EncodeBase64UrlWith(detail::FastestKernel(), in, count, area);
}

}  // namespace KbLink
