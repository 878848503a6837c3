// The SSSE3 kernel of the base64url writer: 12 bytes into 16 characters per
// step. It is compiled for x86 only, with the instructions enabled for this
// one function, and used only when the processor reports SSSE3.
#include "token/base64url.h"

#if defined(__x86_64__) || defined(__i386__)
#  include <tmmintrin.h>
#  define KB_LINK_BASE64URL_SSSE3 1
#endif

namespace KbLink::detail {

#if defined(KB_LINK_BASE64URL_SSSE3)
namespace {

// The 6-bit values of each group of three bytes, one per byte, most significant
// first (the layout of RFC 4648, computed with two multiplications).
__attribute__((target("ssse3"))) inline __m128i SixBitValues(__m128i bytes) {
    // Each group of three in a 32-bit lane as b1 b0 b2 b1, so that every value
    // sits in one 16-bit half.
    const __m128i lanes = _mm_shuffle_epi8(bytes, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    const __m128i first = _mm_mulhi_epu16(_mm_and_si128(lanes, _mm_set1_epi32(0x0FC0FC00)),
                                          _mm_set1_epi32(0x04000040));
    const __m128i second = _mm_mullo_epi16(_mm_and_si128(lanes, _mm_set1_epi32(0x003F03F0)),
                                           _mm_set1_epi32(0x01000010));
    return _mm_or_si128(first, second);
}

// Maps each value to its character by adding the offset of its range: A-Z from
// 0, a-z from 26, 0-9 from 52, then "-" and "_".
__attribute__((target("ssse3"))) inline __m128i Characters(__m128i values) {
    // Range numbers: 0 for a-z, 1 to 10 for the digits, 11 and 12 for the two
    // signs, 13 for A-Z.
    __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
    range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '-' - 62, '_' - 63, 'A', 0, 0);
    return _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range));
}

__attribute__((target("ssse3"))) void Ssse3Kernel(const std::uint8_t* in, char* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i, in += 12, out += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Characters(SixBitValues(bytes)));
    }
}

}  // namespace

Base64UrlKernel VectorBase64UrlKernel() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? Ssse3Kernel : nullptr;
}

#else

Base64UrlKernel VectorBase64UrlKernel() { return nullptr; }

#endif

}  // namespace KbLink::detail
