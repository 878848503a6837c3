// The text forms of numbers in field values and in the query text.
#ifndef KB_LINK_FIELDS_NUMBER_TEXT_H
#define KB_LINK_FIELDS_NUMBER_TEXT_H

#include <cstdint>
#include <string>

namespace KbLink {

// Unsigned decimal without leading zeros.
std::string FormatDecimal(std::uint32_t value);

// The same digits, appended to `out`.
void AppendDecimal(std::uint32_t value, std::string& out);

// "0x" and four upper-case hexadecimal digits.
std::string FormatHex16(std::uint16_t value);

// "0x" and eight upper-case hexadecimal digits.
std::string FormatHex32(std::uint32_t value);

}  // namespace KbLink

#endif  // KB_LINK_FIELDS_NUMBER_TEXT_H
