// The documents' hexadecimal numbers: "0x" and digits, written as text so that
// a 64-bit value survives readers that hold numbers as doubles.
#ifndef KB_LINK_RECORD_HEX_TEXT_H
#define KB_LINK_RECORD_HEX_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KbLinkRecord {

// "0x" and `digits` upper-case hexadecimal digits, leading zeros kept; the
// digits above `digits` are dropped.
std::string HexText(std::uint64_t value, int digits);

// "0x" and one to sixteen hexadecimal digits in either case; nothing else.
std::optional<std::uint64_t> ParseHexText(std::string_view text);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_HEX_TEXT_H
