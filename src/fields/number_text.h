// The text forms of numbers in field values and in the query text.
#ifndef KB_LINK_FIELDS_NUMBER_TEXT_H
#define KB_LINK_FIELDS_NUMBER_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace KbLink {

// Unsigned decimal without leading zeros.
std::string FormatDecimal(std::uint32_t value);

// The same digits written at `out`, at most MaxDecimalDigits of them; answers
// their end. A text made of several numbers is then built in a buffer of its own
// and made a string once.
inline constexpr std::size_t MaxDecimalDigits = 10;  // 4294967295
char* WriteDecimal(std::uint32_t value, char* out);

// "0x" and four upper-case hexadecimal digits.
std::string FormatHex16(std::uint16_t value);

// "0x" and eight upper-case hexadecimal digits.
std::string FormatHex32(std::uint32_t value);

// The same Hex32Length characters written at `out`; answers their end, so that
// a text of several codes is written straight into its string's room.
inline constexpr std::size_t Hex32Length = 10;  // 0x0000001A
char* WriteHex32(std::uint32_t value, char* out);

}  // namespace KbLink

#endif  // KB_LINK_FIELDS_NUMBER_TEXT_H
