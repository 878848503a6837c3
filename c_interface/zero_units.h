// Whether a host's UTF-16 text holds a zero unit, where the link would end it.
// The host's descriptions and wide values are searched whole before anything
// is sent, and a long chain holds thousands of units, so they are looked at
// sixteen at a time with SSE2 where the processor has it (chosen once at run
// time: the 32-bit targets do not assume it), and four at a time in a 64-bit
// word elsewhere. Inline, so that the check of a chain calls no function for
// each of its texts.
#ifndef KB_LINK_C_INTERFACE_ZERO_UNITS_H
#define KB_LINK_C_INTERFACE_ZERO_UNITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#  include <emmintrin.h>
#  define KB_LINK_C_ZERO_UNITS_SSE2 1
#endif

namespace KbLinkC {
namespace ZeroUnits {

// Whether one of the four units of `word` is zero: subtracting 1 from each
// borrows into a unit's top bit only from a zero unit, or from one whose top bit
// is already set, which the mask of the inverted word leaves out.
inline bool HasZeroUnit(std::uint64_t word) noexcept {
    return ((word - 0x0001000100010001u) & ~word & 0x8000800080008000u) != 0;
}

inline bool WordsHoldZeroUnit(const std::uint16_t* units, std::size_t length) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, units + i, sizeof word);
        if (HasZeroUnit(word)) {
            return true;
        }
    }
    for (; i < length; ++i) {
        if (units[i] == 0) {
            return true;
        }
    }
    return false;
}

#if defined(KB_LINK_C_ZERO_UNITS_SSE2)

// For at least eight units: sixteen in each step, whose two compares are
// joined before the one test, then the last eight once more, overlapping the
// runs before them, rather than one unit at a time.
__attribute__((target("sse2"))) inline bool Sse2HoldsZeroUnit(const std::uint16_t* units,
                                                              std::size_t length) noexcept {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        const __m128i zeros = _mm_or_si128(_mm_cmpeq_epi16(first, zero), _mm_cmpeq_epi16(second, zero));
        if (_mm_movemask_epi8(zeros) != 0) {
            return true;
        }
    }
    if (i + 8 <= length) {
        const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(run, zero)) != 0) {
            return true;
        }
        i += 8;
    }
    if (i == length) {
        return false;
    }
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + length - 8));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(last, zero)) != 0;
}

inline bool ProcessorHasSse2() noexcept {
#  if defined(__SSE2__)
    return true;
#  else
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2") != 0;
    }();
    return has;
#  endif
}

#endif

}  // namespace ZeroUnits

// Every one of the `length` units is read; `units` may be null only when
// `length` is 0.
inline bool HoldsZeroUnit(const std::uint16_t* units, std::size_t length) noexcept {
#if defined(KB_LINK_C_ZERO_UNITS_SSE2)
    if (length >= 8 && ZeroUnits::ProcessorHasSse2()) {
        return ZeroUnits::Sse2HoldsZeroUnit(units, length);
    }
#endif
    return ZeroUnits::WordsHoldZeroUnit(units, length);
}

}  // namespace KbLinkC

#endif  // KB_LINK_C_INTERFACE_ZERO_UNITS_H
