// The AES-NI rounds of AES-128 over independent blocks. They are compiled for
// x86 only, with the instructions enabled for these functions alone, and used
// only when the processor reports AES-NI.
#include "token/aes_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#  include <wmmintrin.h>
#  define KB_LINK_AES_BLOCKS_AESNI 1
#endif

namespace KbLink::detail {

#if defined(KB_LINK_AES_BLOCKS_AESNI)
namespace {

// Blocks in flight at once. An AES round takes several cycles before its result
// can feed the next round, while the processor can start one or two rounds per
// cycle, so independent blocks fill the wait. The 32-bit target has eight vector
// registers, the 64-bit one sixteen.
#  if defined(__x86_64__)
constexpr std::size_t kLanes = 8;
#  else
constexpr std::size_t kLanes = 4;
#  endif

// Every loop is unrolled, so that the blocks and the round keys stay in registers.
template <std::size_t Lanes>
__attribute__((target("sse2,aes"))) inline void EncryptRun(const __m128i* roundKeys, std::uint8_t* bytes) {
    __m128i state[Lanes];
#  pragma GCC unroll 8
    for (std::size_t i = 0; i < Lanes; ++i) {
        state[i] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes) + i), roundKeys[0]);
    }
#  pragma GCC unroll 9
    for (int round = 1; round < 10; ++round) {
        const __m128i roundKey = _mm_load_si128(roundKeys + round);
#  pragma GCC unroll 8
        for (std::size_t i = 0; i < Lanes; ++i) state[i] = _mm_aesenc_si128(state[i], roundKey);
    }
#  pragma GCC unroll 8
    for (std::size_t i = 0; i < Lanes; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes) + i, _mm_aesenclast_si128(state[i], roundKeys[10]));
    }
}

__attribute__((target("sse2,aes"))) void AesNiRounds(const AesRoundKeys& keys, std::uint8_t* bytes,
                                                      std::size_t blocks) {
    const auto* roundKeys = reinterpret_cast<const __m128i*>(keys.bytes);
    for (; blocks >= kLanes; blocks -= kLanes, bytes += kLanes * AesBlockSize) {
        EncryptRun<kLanes>(roundKeys, bytes);
    }
    for (; blocks > 0; --blocks, bytes += AesBlockSize) {
        EncryptRun<1>(roundKeys, bytes);
    }
}

}  // namespace

AesRoundsKernel AesNiRoundsKernel() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2") ? AesNiRounds : nullptr;
}

#else

AesRoundsKernel AesNiRoundsKernel() { return nullptr; }

#endif

}  // namespace KbLink::detail
