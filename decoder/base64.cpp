#include "kb_link_decoder.h"

#include <cstdint>

namespace KbLinkDecoder {
namespace {

int DigitValue(char c, Base64Alphabet alphabet) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == (alphabet == Base64Alphabet::UrlSafe ? '-' : '+')) return 62;
    if (c == (alphabet == Base64Alphabet::UrlSafe ? '_' : '/')) return 63;
    return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text, Base64Alphabet alphabet) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t padding = !last ? 0 : text[i + 2] == '=' ? 2 : text[i + 3] == '=' ? 1 : 0;
        if (padding == 2 && text[i + 3] != '=') {
            return std::nullopt;
        }
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int value = k < 4 - padding ? DigitValue(text[i + k], alphabet) : 0;
            if (value < 0) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // Unused bits of a padded group must be zero, or two texts would give the same bytes.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
            return std::nullopt;
        }
        bytes += static_cast<char>(group >> 16);
        if (padding < 2) bytes += static_cast<char>(group >> 8);
        if (padding < 1) bytes += static_cast<char>(group);
    }
    return bytes;
}

std::optional<std::string> DecodeBase64Url(std::string_view text) {
    return DecodeBase64(text, Base64Alphabet::UrlSafe);
}

}  // namespace KbLinkDecoder
