/*
 * Computes MD5 over input that may arrive in pieces. A context goes through Md5Init, then
 * Md5Update as often as needed, then Md5Final, and has to be initialised again before reuse,
 * because Md5Final wipes it. Md5Update feeds whole 64-byte blocks to Transform and keeps the
 * remainder in the buffer. The fill level of that buffer is not stored: it is the byte count
 * modulo 64, so count and buffer have to change together.
 */
#include "token/md5.h"

#include <openssl/crypto.h>

#include <cstring>

namespace KbLink {
namespace {

// n has to lie in 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembled byte by byte so the result is the same on any byte order; compilers
// turn it into a single load on little-endian machines.
inline std::uint32_t LoadLittleEndian32(const std::uint8_t* p) {
    // Widened before the shift: a plain p[3] would be promoted to int, and a byte of 0x80 or more
    // shifted by 24 would reach its sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Lowest byte first on any byte order: 0x67452301 is stored as 01 23 45 67.
inline void StoreLittleEndian32(std::uint32_t value, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

// The four auxiliary functions. F uses the form with one operation fewer. G is
// the sum of its two halves, which share no bit: only x & z waits for x, the
// word computed by the step before, so each step's chain is one operation
// shorter, and that chain is what bounds the speed of the transform.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) + (y & ~z); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// One step changes only `a`. Instead of moving values between variables, the next step names them
// one place round (d, a, b, c), so after four steps the names are back in line. Sums wrap modulo
// 2^32, as MD5 requires. The macro is two statements, so it needs braces under an if or a loop.
#define KB_MD5_STEP(f, a, b, c, d, x, s, t) \
    a += f(b, c, d) + (x) + (t);            \
    a = RotateLeft(a, s) + (b)

// Folds one block into the state in four rounds of 16 steps, where a round uses each message word
// once. The order of steps is fixed, as each takes the result of the one before.
void Transform(std::uint32_t state[4], const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = LoadLittleEndian32(block + 4 * i);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    KB_MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    KB_MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    KB_MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    KB_MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    KB_MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    KB_MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    KB_MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    KB_MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    KB_MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    KB_MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    KB_MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    KB_MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    KB_MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    KB_MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    KB_MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    KB_MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

    // Step i, from 0, takes word (1 + 5i) mod 16: the fourth takes 16 mod 16 = 0.
    KB_MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    KB_MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    KB_MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    KB_MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    KB_MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    KB_MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    KB_MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    KB_MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    KB_MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    KB_MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    KB_MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    KB_MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    KB_MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    KB_MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    KB_MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    KB_MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Here the word is (5 + 3i) mod 16: the fifth step takes 17 mod 16 = 1.
    KB_MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    KB_MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    KB_MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    KB_MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    KB_MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    KB_MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    KB_MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    KB_MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    KB_MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    KB_MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    KB_MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    KB_MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    KB_MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    KB_MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    KB_MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    KB_MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // Here the word is 7i mod 16: the fourth step takes 21 mod 16 = 5.
    KB_MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    KB_MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    KB_MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    KB_MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    KB_MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    KB_MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    KB_MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    KB_MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    KB_MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    KB_MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    KB_MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    KB_MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    KB_MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    KB_MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    KB_MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    KB_MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    // The state from before the block is added back in, which chains the blocks and keeps the
    // steps from simply being run backwards.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef KB_MD5_STEP

}  // namespace

// The buffer stays unset: with a count of zero, none of its bytes are taken as input.
void Md5Init(Md5Context& context) {
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
    context.count[0] = 0;
    context.count[1] = 0;
}

// Example: with 40 bytes held, 100 more first fill the 24 free places, then one block is hashed
// straight from the input, and 12 bytes stay behind, which matches 140 mod 64.
void Md5Update(Md5Context& context, const void* bytes, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    // Has to be read before the count moves on. The low word is enough, because 64 divides 2^32.
    const std::size_t used = context.count[0] & 0x3F;

    const std::uint64_t total =
        (std::uint64_t{context.count[1]} << 32 | context.count[0]) + static_cast<std::uint64_t>(count);
    context.count[0] = static_cast<std::uint32_t>(total);
    context.count[1] = static_cast<std::uint32_t>(total >> 32);

    if (used != 0) {
        const std::size_t room = 64 - used;
        // An exact fit goes on to Transform, so the buffer is never left full and Md5Final has
        // room for its 0x80.
        if (count < room) {
            std::memcpy(context.buffer + used, in, count);
            return;
        }
        std::memcpy(context.buffer + used, in, room);
        Transform(context.state, context.buffer);
        in += room;
        count -= room;
    }
    for (; count >= 64; in += 64, count -= 64) {
        Transform(context.state, in);
    }
    if (count != 0) {
        std::memcpy(context.buffer, in, count);
    }
}

void Md5Final(Md5Context& context, std::uint8_t digest[Md5DigestSize]) {
    std::size_t used = context.count[0] & 0x3F;
    // The end mark is added even when the input filled whole blocks.
    context.buffer[used++] = 0x80;
    // The last 8 bytes of the final block hold the length. After 55 bytes `used` is 56 and the
    // length still fits; after 56 it is 57, so a further block is needed.
    if (used > 56) {
        std::memset(context.buffer + used, 0, 64 - used);
        Transform(context.state, context.buffer);
        used = 0;
    }
    std::memset(context.buffer + used, 0, 56 - used);
    // The length goes in as bits, low word first. The three bits shifted out of the low word move
    // into the high one: 0x20000000 bytes give 0 and 1.
    StoreLittleEndian32(context.count[0] << 3, context.buffer + 56);
    StoreLittleEndian32(context.count[1] << 3 | context.count[0] >> 29, context.buffer + 60);
    Transform(context.state, context.buffer);

    for (int i = 0; i < 4; ++i) {
        StoreLittleEndian32(context.state[i], digest + 4 * i);
    }
    // The context held plaintext-derived state; leave nothing of it behind. One
    // call the compiler cannot drop wipes it, rather than a store per byte.
    OPENSSL_cleanse(&context, sizeof context);
}

}  // namespace KbLink
