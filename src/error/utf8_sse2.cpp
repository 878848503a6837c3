// The SSE2 kernels of the UTF-16 measure and the ASCII writer: eight units per
// step. Compiled for x86 only, with the instructions enabled for these functions
// alone (the 32-bit targets do not assume SSE2), and used only when the
// processor reports SSE2.
#include "error/utf8.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#  include <emmintrin.h>
#  define KB_LINK_UTF16_SSE2 1
#endif

namespace KbLink::detail {

#if defined(KB_LINK_UTF16_SSE2)
namespace {

// Runs a 16-bit lane can count without overflowing: each adds at most 2 to it.
constexpr std::size_t kRunsPerSum = 8192;

__attribute__((target("sse2"))) std::size_t SumLanes(__m128i lanes) {
    // The lanes hold 0 to 2 * kRunsPerSum, so they are read as unsigned halves.
    const __m128i low = _mm_unpacklo_epi16(lanes, _mm_setzero_si128());
    const __m128i high = _mm_unpackhi_epi16(lanes, _mm_setzero_si128());
    const __m128i sum = _mm_add_epi32(low, high);
    alignas(16) std::uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), sum);
    return std::size_t{words[0]} + words[1] + words[2] + words[3];
}

// Per unit, 1 more byte from 0x80 on and 2 more from 0x800 on: each compare
// gives all ones (minus one) where the unit is below the bound, so a lane of
// 2 + both compares is what the unit adds.
__attribute__((target("sse2"))) std::size_t Sse2MeasureRuns(const char16_t* units, std::size_t runs,
                                                            std::size_t& extraBytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i twoByteBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i threeByteBits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i two = _mm_set1_epi16(2);
    std::size_t run = 0;
    while (run < runs) {
        __m128i lanes = zero;
        const std::size_t end = runs - run < kRunsPerSum ? runs : run + kRunsPerSum;
        bool sawZero = false;
        for (; run < end; ++run) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8 * run));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)) != 0) {
                sawZero = true;
                break;
            }
            const __m128i belowTwo = _mm_cmpeq_epi16(_mm_and_si128(v, twoByteBits), zero);
            const __m128i belowThree = _mm_cmpeq_epi16(_mm_and_si128(v, threeByteBits), zero);
            lanes = _mm_add_epi16(lanes, _mm_add_epi16(two, _mm_add_epi16(belowTwo, belowThree)));
        }
        extraBytes += SumLanes(lanes);
        if (sawZero) {
            break;
        }
    }
    return 8 * run;
}

// The units are below 0x80, so packing with unsigned saturation keeps each one.
__attribute__((target("sse2"))) void Sse2NarrowRuns(const char16_t* units, std::size_t runs, char* out) {
    std::size_t run = 0;
    for (; run + 2 <= runs; run += 2) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8 * run));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8 * run + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * run), _mm_packus_epi16(first, second));
    }
    if (run < runs) {
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8 * run));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * run), _mm_packus_epi16(last, last));
    }
}

constexpr Utf16Kernels kSse2Kernels{Sse2MeasureRuns, Sse2NarrowRuns};

}  // namespace

const Utf16Kernels* VectorUtf16Kernels() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") ? &kSse2Kernels : nullptr;
}

#else

const Utf16Kernels* VectorUtf16Kernels() { return nullptr; }

#endif

}  // namespace KbLink::detail
