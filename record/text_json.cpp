/*
 * Converts single values between their C++ types and JSON values. Each writer picks the plain
 * string form when the text allows it and otherwise an object with one member, "base64" or
 * "units"; the matching reader accepts both. Readers report a value they cannot accept by throwing
 * FormatError with the caller's `where` in front of the message.
 */
#include "text_json.h"

#include <optional>

#include "base64_text.h"
#include "format_error.h"
#include "hex_text.h"
#include "unicode_text.h"

namespace KbLinkRecord {
namespace {

// The single member of an object such as {"base64": "..."}, or null.
const Json* OnlyMember(const Json& value, const char* name) {
    // The type is tested first, so `at` is reached only for an object that has the member.
    if (!value.is_object() || value.size() != 1 || !value.contains(name)) {
        return nullptr;
    }
    return &value.at(name);
}

}  // namespace

Json NarrowToJson(std::string_view bytes) {
    if (IsUtf8(bytes)) {
        return std::string(bytes);
    }
    // The inner pair starts with a string, so the library makes it a member of an object rather
    // than an array.
    return Json{{"base64", EncodeBase64(bytes)}};
}

std::string NarrowFromJson(const Json& value, const std::string& where) {
    if (value.is_string()) {
        // The JSON reader has already refused text that is not UTF-8.
        return value.get<std::string>();
    }
    const Json* base64 = OnlyMember(value, "base64");
    if (base64 && base64->is_string()) {
        // Base64 that does not decode falls through to the same error as a value of the wrong
        // type.
        if (std::optional<std::string> bytes = DecodeBase64(base64->get<std::string>())) {
            return *bytes;
        }
    }
    throw FormatError(where + ": expected a string or {\"base64\": \"...\"} with standard padded base64");
}

Json WideToJson(std::u16string_view units) {
    if (std::optional<std::string> text = Utf16ToPairedUtf8(units)) {
        return *text;
    }
    Json list = Json::array();
    for (char16_t unit : units) {
        // Stored as an unsigned number, the kind WideFromJson asks for: unit 0xD800 becomes 55296.
        list.push_back(static_cast<unsigned>(unit));
    }
    return Json{{"units", list}};
}

std::u16string WideFromJson(const Json& value, const std::string& where) {
    if (value.is_string()) {
        if (std::optional<std::u16string> units = Utf8ToUtf16(value.get_ref<const std::string&>())) {
            return *units;
        }
    }
    const Json* list = OnlyMember(value, "units");
    if (list && list->is_array()) {
        std::u16string units;
        for (const Json& unit : *list) {
            // The range is checked before the cast, which would turn 65536 into 0.
            if (!unit.is_number_unsigned() || unit.get<std::uint64_t>() > 0xFFFF) {
                throw FormatError(where + ".units: each unit is a number from 0 to 65535");
            }
            units += static_cast<char16_t>(unit.get<std::uint64_t>());
        }
        return units;
    }
    throw FormatError(where + ": expected a string or {\"units\": [...]} of UTF-16 code units");
}

Json HexToJson(std::uint64_t value, int digits) { return HexText(value, digits); }

std::uint64_t UnsignedFromJson(const Json& value, std::uint64_t maximum, const std::string& where) {
    std::optional<std::uint64_t> number;
    if (value.is_number_unsigned()) {
        number = value.get<std::uint64_t>();
    } else if (value.is_string()) {
        number = ParseHexText(value.get_ref<const std::string&>());
    }
    if (!number) {
        throw FormatError(where + ": expected an unsigned number or \"0x\" and hexadecimal digits");
    }
    // Applies to both spellings: with a maximum of 255, 256 and "0x100" are refused alike.
    if (*number > maximum) {
        throw FormatError(where + ": the value is too large");
    }
    return *number;
}

}  // namespace KbLinkRecord
