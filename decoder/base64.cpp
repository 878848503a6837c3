#include "kb_link_decoder.h"

#include <array>
#include <cstdint>

namespace KbLinkDecoder {
namespace {

constexpr std::int8_t kNotADigit = -1;

// The value of each byte as a digit of the alphabet, or kNotADigit.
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

constexpr auto kStandard = DigitTable('+', '/');
constexpr auto kUrlSafe = DigitTable('-', '_');

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text, Base64Alphabet alphabet) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const std::array<std::int8_t, 256>& digits = alphabet == Base64Alphabet::UrlSafe ? kUrlSafe : kStandard;
    const std::size_t padding = text.empty() ? 0 : text[text.size() - 2] == '=' ? 2 : text.back() == '=' ? 1 : 0;
    if (padding == 2 && text.back() != '=') {
        return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3 - padding, '\0');
    char* out = bytes.data();
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const std::size_t used = i + 4 == text.size() ? 4 - padding : 4;
        std::uint32_t group = 0;
        int invalid = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int value = k < used ? digits[static_cast<unsigned char>(text[i + k])] : 0;
            invalid |= value;
            group = group << 6 | static_cast<std::uint32_t>(value & 0x3F);
        }
        // A digit outside the alphabet is the only negative value.
        if (invalid < 0) {
            return std::nullopt;
        }
        *out++ = static_cast<char>(group >> 16);
        if (used > 2) *out++ = static_cast<char>(group >> 8);
        if (used > 3) *out++ = static_cast<char>(group);
        // Unused bits of a padded group must be zero, or two texts would give the same bytes.
        if ((used == 3 && (group & 0xFF) != 0) || (used == 2 && (group & 0xFFFF) != 0)) {
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<std::string> DecodeBase64Url(std::string_view text) {
    return DecodeBase64(text, Base64Alphabet::UrlSafe);
}

}  // namespace KbLinkDecoder
