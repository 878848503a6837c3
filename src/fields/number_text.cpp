#include "fields/number_text.h"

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

// Writes "0x" and the lowest `digitCount` hexadecimal digits of `value`; returns their end.
char* WriteHex(std::uint32_t value, int digitCount, char* out) {
    *out++ = '0';
    *out++ = 'x';
    for (int shift = 4 * (digitCount - 1); shift >= 0; shift -= 4) {
        *out++ = kHexDigits[(value >> shift) & 0xF];
    }
    return out;
}

std::string FormatHex(std::uint32_t value, int digitCount) {
    std::array<char, Hex32Length> text;
    return std::string(text.data(), WriteHex(value, digitCount, text.data()));
}

}  // namespace

// The digits are counted first and written where they belong, rather than
// written elsewhere and copied: for a few characters the copy would be a call
// into the C library, which under Wine costs more than the digits themselves.
char* WriteDecimal(std::uint32_t value, char* out) {
    std::size_t digits = 1;
    for (std::uint32_t rest = value; rest >= 10; rest /= 10) {
        ++digits;
    }
    char* const end = out + digits;
    WriteDecimalBackwards(value, end);
    return end;
}

std::string FormatDecimal(std::uint32_t value) {
    std::array<char, MaxDecimalDigits> digits;
    char* const end = digits.data() + digits.size();
    return std::string(WriteDecimalBackwards(value, end), end);
}

std::string FormatHex16(std::uint16_t value) { return FormatHex(value, 4); }

std::string FormatHex32(std::uint32_t value) { return FormatHex(value, 8); }

char* WriteHex32(std::uint32_t value, char* out) { return WriteHex(value, 8, out); }

}  // namespace KbLink
