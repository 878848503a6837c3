// The SSSE3 kernel of the decoder's base64 reader: 16 digits into 12 bytes per
// step. It is compiled for x86 only, with the instructions enabled for these
// functions alone, and used only when the processor reports SSSE3. It shares
// nothing with the library's writer, so that reading a link back checks the
// writer by another path.
#include "base64_digits.h"
#include "base64_into.h"

#include <array>
#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#  include <tmmintrin.h>
#  define KB_LINK_DECODER_BASE64_SSSE3 1
#endif

namespace KbLinkDecoder::detail {
namespace {

// Three tables of sixteen bytes that a byte shuffle reads by a nibble of each
// digit. A byte is a digit unless invalidByLow[low nibble] and
// classOfHigh[high nibble] share a bit: each high nibble's class is the set of
// low nibbles that make a digit with it, and there are few such sets. A
// digit's value is the digit plus offsetByIndex[its high nibble], except for
// the sixty-fourth digit, which shares its high nibble with others of another
// offset and so is read at its high nibble plus 8, where no digit lies.
struct NibbleTables {
    std::array<std::int8_t, 16> invalidByLow{};
    std::array<std::int8_t, 16> classOfHigh{};
    std::array<std::int8_t, 16> offsetByIndex{};
    char special = 0;
};

constexpr int kSpecialIndexBit = 8;

constexpr std::int8_t AsByte(unsigned value) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(value)); }

constexpr int OffsetIndex(int byte, char special) {
    return (byte >> 4) | (byte == static_cast<unsigned char>(special) ? kSpecialIndexBit : 0);
}

constexpr NibbleTables BuildNibbleTables(Base64Alphabet alphabet) {
    const std::array<std::int8_t, 256> digits = DigitTable(alphabet);
    NibbleTables tables{};
    tables.special = Digit63(alphabet);
    std::array<unsigned, 8> classLows{};  // per class, the low nibbles that make a digit
    int classes = 0;
    for (int high = 0; high < 16; ++high) {
        unsigned lows = 0;
        for (int low = 0; low < 16; ++low) {
            if (digits[high << 4 | low] != kNotADigit) lows |= 1u << low;
        }
        int found = 0;
        while (found < classes && classLows[found] != lows) ++found;
        if (found == classes) {
            if (classes == 8) throw "more classes of high nibbles than bits in a byte";
            classLows[classes++] = lows;
        }
        tables.classOfHigh[high] = AsByte(1u << found);
    }
    for (int low = 0; low < 16; ++low) {
        unsigned invalid = 0;
        for (int c = 0; c < classes; ++c) {
            if ((classLows[c] >> low & 1u) == 0) invalid |= 1u << c;
        }
        tables.invalidByLow[low] = AsByte(invalid);
    }
    for (int byte = 0; byte < 256; ++byte) {
        if (digits[byte] != kNotADigit) {
            tables.offsetByIndex[OffsetIndex(byte, tables.special)] = AsByte(digits[byte] - byte);
        }
    }
    return tables;
}

// Whether the tables give every byte exactly the table code's answer: refused
// where it is no digit, and its value where it is one.
constexpr bool ReadsAsDigitTable(const NibbleTables& tables, Base64Alphabet alphabet) {
    const std::array<std::int8_t, 256> digits = DigitTable(alphabet);
    for (int byte = 0; byte < 256; ++byte) {
        const bool invalid = (tables.invalidByLow[byte & 15] & tables.classOfHigh[byte >> 4]) != 0;
        if (invalid != (digits[byte] == kNotADigit)) return false;
        const int value = (byte + tables.offsetByIndex[OffsetIndex(byte, tables.special)]) & 0xFF;
        if (!invalid && value != digits[byte]) return false;
    }
    return true;
}

constexpr NibbleTables kStandardTables = BuildNibbleTables(Base64Alphabet::Standard);
constexpr NibbleTables kUrlSafeTables = BuildNibbleTables(Base64Alphabet::UrlSafe);
static_assert(ReadsAsDigitTable(kStandardTables, Base64Alphabet::Standard));
static_assert(ReadsAsDigitTable(kUrlSafeTables, Base64Alphabet::UrlSafe));

#if defined(KB_LINK_DECODER_BASE64_SSSE3)

// A 32-bit x86 caller may keep its stack aligned to only 4 bytes, and this
// kernel's constants outnumber the eight vector registers there, so it
// aligns its own frame for the 16-byte slots it spills them to.
#  if defined(__i386__)
#    define KB_LINK_DECODER_ALIGNED_FRAME __attribute__((force_align_arg_pointer))
#  else
#    define KB_LINK_DECODER_ALIGNED_FRAME
#  endif

__attribute__((target("ssse3"))) inline __m128i Load(const void* bytes) {
    return _mm_loadu_si128(static_cast<const __m128i*>(bytes));
}

KB_LINK_DECODER_ALIGNED_FRAME __attribute__((target("ssse3"))) std::size_t Ssse3Kernel(
    const unsigned char* text, std::size_t blocks, Base64Alphabet alphabet, unsigned char* out) {
    const NibbleTables& tables = alphabet == Base64Alphabet::UrlSafe ? kUrlSafeTables : kStandardTables;
    const __m128i invalidByLow = Load(tables.invalidByLow.data());
    const __m128i classOfHigh = Load(tables.classOfHigh.data());
    const __m128i offsetByIndex = Load(tables.offsetByIndex.data());
    const __m128i special = _mm_set1_epi8(tables.special);
    const __m128i specialBit = _mm_set1_epi8(kSpecialIndexBit);
    const __m128i lowNibble = _mm_set1_epi8(0x0F);
    // Two digits a, b (a first) into a * 64 + b, then two such pairs p, q into
    // p * 4096 + q: each 32-bit lane holds its group's 24 bits.
    const __m128i pairWeights = _mm_set1_epi32(0x01400140);
    const __m128i quadWeights = _mm_set1_epi32(0x00011000);
    // Each lane's three bytes, most significant first, packed into twelve.
    const __m128i byteOrder = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    for (std::size_t i = 0; i < blocks; ++i, text += 16, out += 12) {
        const __m128i digits = Load(text);
        const __m128i high = _mm_and_si128(_mm_srli_epi32(digits, 4), lowNibble);
        const __m128i low = _mm_and_si128(digits, lowNibble);
        const __m128i invalid =
            _mm_and_si128(_mm_shuffle_epi8(invalidByLow, low), _mm_shuffle_epi8(classOfHigh, high));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(invalid, _mm_setzero_si128())) != 0xFFFF) {
            return i;
        }
        const __m128i index = _mm_or_si128(high, _mm_and_si128(_mm_cmpeq_epi8(digits, special), specialBit));
        const __m128i values = _mm_add_epi8(digits, _mm_shuffle_epi8(offsetByIndex, index));
        const __m128i groups = _mm_madd_epi16(_mm_maddubs_epi16(values, pairWeights), quadWeights);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups, byteOrder));
    }
    return blocks;
}

#endif

}  // namespace

#if defined(KB_LINK_DECODER_BASE64_SSSE3)

Base64BlockKernel VectorBase64Kernel() {
    // The processor's model may be asked before the runtime's own start-up
    // code has read it, since a decoder may run from a static constructor.
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? Ssse3Kernel : nullptr;
}

#else

Base64BlockKernel VectorBase64Kernel() { return nullptr; }

#endif

}  // namespace KbLinkDecoder::detail
