/*
 * Turns a number into "0x" text of fixed width and reads such text back, with an empty optional as
 * the answer to malformed input.
 */
#include "hex_text.h"

namespace KbLinkRecord {
namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string HexText(std::uint64_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits) + 2, '0');
    text[1] = 'x';
    // Fills from the right, lowest four bits first: 0x1F with 4 digits gives "0x001F".
    for (std::size_t i = text.size(); i-- > 2; value >>= 4) {
        text[i] = hex[value & 0xF];
    }
    return text;
}

std::optional<std::uint64_t> ParseHexText(std::string_view text) {
    // The longest text is "0x" and sixteen digits, so the shifts below never push a bit out.
    if (text.size() < 3 || text.size() > 18 || text.substr(0, 2) != "0x") {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text.substr(2)) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace KbLinkRecord
