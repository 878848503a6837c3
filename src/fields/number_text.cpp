#include "fields/number_text.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace KbLink {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the decimal digits of `value` backwards from `end`; returns the first digit.
char* WriteDecimalBackwards(std::uint32_t value, char* end) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

std::string FormatHex(std::uint32_t value, int digitCount) {
    std::string text(2 + static_cast<std::size_t>(digitCount), '0');
    text[1] = 'x';
    for (int i = 0; i < digitCount; ++i) {
        text[text.size() - 1 - static_cast<std::size_t>(i)] = kHexDigits[(value >> (4 * i)) & 0xF];
    }
    return text;
}

}  // namespace

char* WriteDecimal(std::uint32_t value, char* out) {
    std::array<char, MaxDecimalDigits> digits;
    char* const end = digits.data() + digits.size();
    const char* const first = WriteDecimalBackwards(value, end);
    return std::copy(first, static_cast<const char*>(end), out);
}

std::string FormatDecimal(std::uint32_t value) {
    std::array<char, MaxDecimalDigits> digits;
    char* const end = digits.data() + digits.size();
    return std::string(WriteDecimalBackwards(value, end), end);
}

std::string FormatHex16(std::uint16_t value) { return FormatHex(value, 4); }

std::string FormatHex32(std::uint32_t value) { return FormatHex(value, 8); }

}  // namespace KbLink
