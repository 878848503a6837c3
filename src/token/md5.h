// MD5 (RFC 1321), used for the digest that seals every token.
#ifndef KB_LINK_TOKEN_MD5_H
#define KB_LINK_TOKEN_MD5_H

#include <cstddef>
#include <cstdint>

namespace KbLink {

struct Md5Context {
    std::uint32_t state[4];   // A, B, C, D
    std::uint32_t count[2];   // bytes hashed so far, low word first
    std::uint8_t buffer[64];  // the current incomplete block
};

inline constexpr std::size_t Md5DigestSize = 16;

void Md5Init(Md5Context& context);
void Md5Update(Md5Context& context, const void* bytes, std::size_t count);

// Writes the digest and wipes the context.
void Md5Final(Md5Context& context, std::uint8_t digest[Md5DigestSize]);

}  // namespace KbLink

#endif  // KB_LINK_TOKEN_MD5_H
