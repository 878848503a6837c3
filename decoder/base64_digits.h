// The value of each byte as a base64 digit, shared by the decoder's table code
// and its vector kernel so that both read one alphabet.
#ifndef KB_LINK_DECODER_BASE64_DIGITS_H
#define KB_LINK_DECODER_BASE64_DIGITS_H

#include "kb_link_decoder.h"

#include <array>
#include <cstdint>

namespace KbLinkDecoder::detail {

constexpr std::int8_t kNotADigit = -1;

// The value of each byte as a digit of the alphabet whose last two digits are
// `digit62` and `digit63`, or kNotADigit.
constexpr std::array<std::int8_t, 256> DigitTable(char digit62, char digit63) {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) value = kNotADigit;
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<std::int8_t>(i);
        table['a' + i] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(52 + i);
    table[static_cast<unsigned char>(digit62)] = 62;
    table[static_cast<unsigned char>(digit63)] = 63;
    return table;
}

constexpr char Digit62(Base64Alphabet alphabet) { return alphabet == Base64Alphabet::UrlSafe ? '-' : '+'; }
constexpr char Digit63(Base64Alphabet alphabet) { return alphabet == Base64Alphabet::UrlSafe ? '_' : '/'; }

constexpr std::array<std::int8_t, 256> DigitTable(Base64Alphabet alphabet) {
    return DigitTable(Digit62(alphabet), Digit63(alphabet));
}

}  // namespace KbLinkDecoder::detail

#endif  // KB_LINK_DECODER_BASE64_DIGITS_H
