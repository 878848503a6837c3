#include "kb_link_decoder.h"
#include "base64_into.h"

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

// Strict decoding into `out`, which has room for `room` bytes; the number of
// bytes, or nothing.
std::optional<std::size_t> DecodeInto(std::string_view text, const std::array<std::int8_t, 256>& digits, char* out,
                                      std::size_t room) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const std::size_t padding = text.empty() ? 0 : text[text.size() - 2] == '=' ? 2 : text.back() == '=' ? 1 : 0;
    if (padding == 2 && text.back() != '=') {
        return std::nullopt;
    }
    const std::size_t length = text.size() / 4 * 3 - padding;
    if (length > room) {
        return std::nullopt;
    }
    if (text.empty()) {
        return length;
    }
    // Every group but the last has four digits and no padding: a tight loop,
    // since a token or a log may be long.
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    const std::size_t wholeGroups = text.size() / 4 - 1;
    int invalid = 0;
    for (std::size_t g = 0; g < wholeGroups; ++g, in += 4, bytes += 3) {
        const int a = digits[in[0]], b = digits[in[1]], c = digits[in[2]], d = digits[in[3]];
        // A digit outside the alphabet is the only negative value.
        invalid |= a | b | c | d;
        const auto group = static_cast<std::uint32_t>(a & 0x3F) << 18 | static_cast<std::uint32_t>(b & 0x3F) << 12 |
                           static_cast<std::uint32_t>(c & 0x3F) << 6 | static_cast<std::uint32_t>(d & 0x3F);
        bytes[0] = static_cast<unsigned char>(group >> 16);
        bytes[1] = static_cast<unsigned char>(group >> 8);
        bytes[2] = static_cast<unsigned char>(group);
    }
    if (invalid < 0) {
        return std::nullopt;
    }
    const std::size_t used = 4 - padding;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int value = k < used ? digits[in[k]] : 0;
        invalid |= value;
        group = group << 6 | static_cast<std::uint32_t>(value & 0x3F);
    }
    if (invalid < 0) {
        return std::nullopt;
    }
    *bytes++ = static_cast<unsigned char>(group >> 16);
    if (used > 2) *bytes++ = static_cast<unsigned char>(group >> 8);
    if (used > 3) *bytes++ = static_cast<unsigned char>(group);
    // Unused bits of a padded group must be zero, or two texts would give the same bytes.
    if ((used == 3 && (group & 0xFF) != 0) || (used == 2 && (group & 0xFFFF) != 0)) {
        return std::nullopt;
    }
    return length;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text, Base64Alphabet alphabet) {
    const std::array<std::int8_t, 256>& digits = alphabet == Base64Alphabet::UrlSafe ? kUrlSafe : kStandard;
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    const std::optional<std::size_t> length = DecodeInto(text, digits, bytes.data(), bytes.size());
    if (!length) {
        return std::nullopt;
    }
    bytes.resize(*length);
    return bytes;
}

namespace detail {

std::optional<std::size_t> DecodeBase64UrlInto(std::string_view text, char* out, std::size_t room) {
    return DecodeInto(text, kUrlSafe, out, room);
}

}  // namespace detail

std::optional<std::string> DecodeBase64Url(std::string_view text) {
    return DecodeBase64(text, Base64Alphabet::UrlSafe);
}

}  // namespace KbLinkDecoder
