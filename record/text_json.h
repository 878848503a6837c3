// The JSON forms of the values the documents carry: byte texts, UTF-16 texts
// and unsigned numbers written in hexadecimal. Each form is lossless.
#ifndef KB_LINK_RECORD_JSON_TEXT_JSON_H
#define KB_LINK_RECORD_JSON_TEXT_JSON_H

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace KbLinkRecord {

using Json = nlohmann::ordered_json;

// Narrow (8-bit) text: a JSON string when the bytes are well-formed UTF-8,
// otherwise {"base64": "<standard base64 of the bytes>"}.
Json NarrowToJson(std::string_view bytes);
// `where` names the member for the message of the FormatError it throws.
std::string NarrowFromJson(const Json& value, const std::string& where);

// Wide text (UTF-16 units): a JSON string when the units are well-formed
// UTF-16, otherwise {"units": [<each unit as a number 0 to 65535>]}.
Json WideToJson(std::u16string_view units);
std::u16string WideFromJson(const Json& value, const std::string& where);

// "0x" and `digits` upper-case hexadecimal digits, leading zeros kept. Written
// as text so that a 64-bit value survives readers that hold numbers as doubles.
Json HexToJson(std::uint64_t value, int digits);
// Reads either form of an unsigned number: a JSON unsigned integer or "0x" with
// one to sixteen hexadecimal digits (either case). Refuses values above `maximum`.
std::uint64_t UnsignedFromJson(const Json& value, std::uint64_t maximum, const std::string& where);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_JSON_TEXT_JSON_H
