/*
 * Turns a JSON document, or single option texts, into an error chain with its parameters and a
 * product. A document is parsed first, then its member names and header are checked, and then each
 * chain record and the product are converted. The converters pass down a path such as
 * "chain.0.parameters.1", so that a FormatError thrown here can name the member at fault. The
 * option parsers share the digit and name checks with the document path and keep no state between
 * calls.
 */
#include "error_input.h"

#include <optional>

#include "document_reading.h"
#include "format_error.h"
#include "unicode_text.h"

namespace KbLinkRecord {
namespace {

// Gives no value for empty text, a character outside the base or a value above 64 bits. Twenty is
// the digit count of UINT64_MAX in decimal; leading zeros count towards it, so 21 zeros are
// refused too.
std::optional<std::uint64_t> ParseDigits(std::string_view text, unsigned base) {
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Dividing before the multiplication keeps the next line from wrapping. In base 10 with
        // value 1844674407370955161, digit 5 still passes and gives UINT64_MAX, while for digit 6
        // the quotient is one lower and the text is refused.
        if (digit >= base || value > (UINT64_MAX - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return value;
}

// Takes one leading minus and no plus sign: the rest goes to ParseDigits, which refuses any sign,
// so "--5" and "+5" give no value.
std::optional<std::int64_t> ParseSigned(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::optional<std::uint64_t> magnitude = ParseDigits(negative ? text.substr(1) : text, 10);
    // The negative side reaches one further: magnitude 2^63 is valid only after a minus, where it
    // becomes INT64_MIN.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (!magnitude || *magnitude > limit) {
        return std::nullopt;
    }
    // Two's complement by way of unsigned arithmetic, which keeps INT64_MIN defined.
    return static_cast<std::int64_t>(negative ? ~*magnitude + 1 : *magnitude);
}

// Applied to names from documents and options alike. Names are later joined with commas into one
// list, where a name holding a comma would read as two.
void CheckParameterName(const std::string& name, const std::string& where) {
    if (name.empty() || name.find(',') != std::string::npos || name.find('\0') != std::string::npos) {
        throw FormatError(where + ": a parameter name is not empty and holds no comma or zero byte");
    }
}

// Every member is optional; an absent one leaves the property's default, zero or empty text.
KbLink::ProductProperty ProductFromJson(const Json& product) {
    CheckMembers(product, {"version", "build", "text", "number", "extra_text"}, "product");
    KbLink::ProductProperty property;
    if (const Json* version = FindMember(product, "version", "product")) {
        if (!version->is_string()) {
            throw FormatError("product.version: expected \"MAJOR.MINOR\"");
        }
        try {
            ParseProductVersion(version->get_ref<const std::string&>(), property);
        } catch (const FormatError& error) {
            // The version parser is shared with callers that have no document, so its message
            // quotes only the text; the member path is added here.
            throw FormatError(std::string("product.version: ") + error.what());
        }
    }
    if (const Json* build = FindMember(product, "build", "product")) {
        property.versionBuild = static_cast<std::uint32_t>(UnsignedFromJson(*build, 0xFFFFFFFFu, "product.build"));
    }
    if (const Json* text = FindMember(product, "text", "product")) {
        property.productText = NarrowFromJson(*text, "product.text");
    }
    if (const Json* number = FindMember(product, "number", "product")) {
        property.productNumber =
            static_cast<std::uint32_t>(UnsignedFromJson(*number, 0xFFFFFFFFu, "product.number"));
    }
    if (const Json* extra = FindMember(product, "extra_text", "product")) {
        property.productExtraText = NarrowFromJson(*extra, "product.extra_text");
    }
    return property;
}

Common::ErrorParam ParameterFromJson(const Json& parameter, const std::string& where) {
    CheckMembers(parameter, {"name", "narrow", "wide", "number"}, where);
    const Json* name = FindMember(parameter, "name", where);
    // CheckMembers has already limited the members to four known names. With "name" present, a
    // size of two therefore means exactly one value member, which the branches below rely on.
    if (!name || !name->is_string() || parameter.size() != 2) {
        throw FormatError(where + ": expected {\"name\": ..., and one of \"narrow\", \"wide\" or \"number\"}");
    }
    Common::ErrorParam result{name->get<std::string>(), std::int64_t{0}};
    CheckParameterName(result.name, where + ".name");
    if (const Json* narrow = FindMember(parameter, "narrow", where)) {
        result.value = NarrowFromJson(*narrow, where + ".narrow");
    } else if (const Json* wide = FindMember(parameter, "wide", where)) {
        result.value = WideFromJson(*wide, where + ".wide");
    } else {
        // Neither "narrow" nor "wide" was found, so the second member must be "number" and at()
        // finds it.
        const Json& number = parameter.at("number");
        // The JSON library keeps non-negative integers as unsigned, and reading
        // 9223372036854775808 as signed would turn it negative, so the upper bound is tested
        // first. A fraction such as 1.0 is not an integer here and is refused.
        if (!number.is_number_integer() ||
            (number.is_number_unsigned() && number.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
            throw FormatError(where + ".number: expected an integer from -2^63 to 2^63-1");
        }
        result.value = number.get<std::int64_t>();
    }
    return result;
}

// Only the code is required; other absent members keep the defaults of ErrorRecordInput.
ErrorRecordInput RecordFromJson(const Json& record, const std::string& where) {
    CheckMembers(record, {"code", "extra", "text", "parameters"}, where);
    ErrorRecordInput input;
    const Json* code = FindMember(record, "code", where);
    if (!code) {
        throw FormatError(where + ".code: every record has a code");
    }
    input.code = static_cast<std::uint32_t>(UnsignedFromJson(*code, 0xFFFFFFFFu, where + ".code"));
    if (const Json* extra = FindMember(record, "extra", where)) {
        input.extra = UnsignedFromJson(*extra, UINT64_MAX, where + ".extra");
    }
    if (const Json* text = FindMember(record, "text", where)) {
        input.text = WideFromJson(*text, where + ".text");
    }
    if (const Json* parameters = FindMember(record, "parameters", where)) {
        if (!parameters->is_array()) {
            throw FormatError(where + ".parameters: expected an array");
        }
        for (std::size_t i = 0; i < parameters->size(); ++i) {
            input.parameters.push_back(ParameterFromJson((*parameters)[i], where + ".parameters." + std::to_string(i)));
        }
    }
    return input;
}

}  // namespace

ErrorInput ErrorInputFromJson(const Json& document) {
    // Runs before the header check, so an unknown top-level member is reported ahead of a wrong
    // format or version.
    CheckMembers(document, {"format", "version", "chain", "product"}, "");
    CheckDocumentHeader(document, ErrorInputFormatName, ErrorInputFormatVersion);
    ErrorInput input;
    if (const Json* chain = FindMember(document, "chain", "")) {
        if (!chain->is_array()) {
            throw FormatError("chain: expected an array of records, head first");
        }
        for (std::size_t i = 0; i < chain->size(); ++i) {
            input.chain.push_back(RecordFromJson((*chain)[i], "chain." + std::to_string(i)));
        }
    }
    if (const Json* product = FindMember(document, "product", "")) {
        input.product = ProductFromJson(*product);
    }
    return input;
}

ErrorInput ReadErrorInput(std::string_view text) { return ErrorInputFromJson(ParseDocument(text)); }

// The first colon ends the kind and the first equals sign after it ends the name, so a value may
// hold both characters: "narrow:path=a=b:c" gives the name "path" and the value "a=b:c".
Common::ErrorParam ParseParameterOption(std::string_view text) {
    const std::size_t colon = text.find(':');
    const std::size_t equals = text.find('=', colon == std::string_view::npos ? 0 : colon);
    if (colon == std::string_view::npos || equals == std::string_view::npos) {
        throw FormatError("'" + std::string(text) + "': a parameter is KIND:NAME=VALUE");
    }
    const std::string_view kind = text.substr(0, colon);
    // For "number:id=-7" the colon is at 6 and the equals sign at 9, so the name is the two
    // characters from 7, "id".
    const std::string name(text.substr(colon + 1, equals - colon - 1));
    const std::string_view value = text.substr(equals + 1);
    CheckParameterName(name, "'" + std::string(text) + "'");
    if (kind == "narrow") {
        // Narrow bytes are taken as they are, with no UTF-8 check, and an empty value is accepted.
        return {name, std::string(value)};
    }
    if (kind == "wide") {
        std::optional<std::u16string> units = Utf8ToUtf16(value);
        if (!units) {
            throw FormatError("'" + std::string(text) + "': a wide value is UTF-8 text");
        }
        return {name, *units};
    }
    if (kind == "number") {
        const std::optional<std::int64_t> number = ParseSigned(value);
        if (!number) {
            throw FormatError("'" + std::string(text) + "': a number value is a signed 64-bit decimal number");
        }
        return {name, *number};
    }
    throw FormatError("'" + std::string(text) + "': the kind is narrow, wide or number");
}

// Both parts are checked before either field is written, so a refused text leaves `product`
// unchanged.
void ParseProductVersion(std::string_view text, KbLink::ProductProperty& product) {
    const std::size_t dot = text.find('.');
    const std::optional<std::uint64_t> major = ParseDigits(text.substr(0, dot), 10);
    // Without a dot the major part is the whole text and the minor is missing, so "7" is refused.
    // In "1.2.3" the minor part is "2.3", whose dot is no digit, so that is refused as well.
    const std::optional<std::uint64_t> minor =
        dot == std::string_view::npos ? std::nullopt : ParseDigits(text.substr(dot + 1), 10);
    if (!major || !minor || *major > 0xFFFFFFFFu || *minor > 0xFFFFFFFFu) {
        throw FormatError("'" + std::string(text) + "': a version is MAJOR.MINOR, two decimal numbers");
    }
    product.versionMajor = static_cast<std::uint32_t>(*major);
    product.versionMinor = static_cast<std::uint32_t>(*minor);
}

// Only the 0x prefix selects hexadecimal: "010" is ten, "1F" is refused, and a bare "0x" leaves no
// digits and is refused. `maximum` itself is accepted.
std::uint64_t ParseNumberOption(std::string_view text, std::uint64_t maximum) {
    const bool hex = text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X";
    const std::optional<std::uint64_t> value = hex ? ParseDigits(text.substr(2), 16) : ParseDigits(text, 10);
    if (!value || *value > maximum) {
        throw FormatError("'" + std::string(text) + "': expected a number from 0 to " + std::to_string(maximum) +
                          ", decimal or 0x hexadecimal");
    }
    return *value;
}

}  // namespace KbLinkRecord
