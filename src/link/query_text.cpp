#include "link/query_text.h"

#include <algorithm>

#include "token/base64url.h"

namespace KbLink {
namespace {

// The two halves of a record around its value.
void OpenField(FieldKey key, std::string& queryText) {
    AppendDecimal(key, queryText);
    queryText.append("=\"", 2);
}

void CloseField(std::string& queryText) { queryText.append("\";", 2); }

// The bytes a record takes for a value of `valueLength` bytes.
std::size_t FieldLength(FieldKey key, std::size_t valueLength) {
    if (valueLength == 0) {
        return 0;
    }
    std::size_t digits = 1;
    for (; key >= 10; key /= 10) {
        ++digits;
    }
    return digits + 4 + valueLength;  // key="value";
}

std::size_t EncodedLength(const RecordValue& value) {
    switch (value.form) {
        case RecordValue::Form::Text: return value.text.size();
        case RecordValue::Form::Bytes: return Base64UrlLength(value.count);
        case RecordValue::Form::Units: return Base64UrlLength(2 * value.count);
    }
    return 0;
}

// Writes the units as little-endian bytes through a small buffer, so the record
// costs no allocation. The chunk holds a multiple of three bytes, so encoding it
// piece by piece gives the same text as encoding the whole at once.
void AppendUnitsAsBase64Url(const char16_t* units, std::size_t count, std::string& out) {
    constexpr std::size_t kChunkUnits = 384;  // 768 bytes
    std::uint8_t chunk[2 * kChunkUnits];
    for (std::size_t start = 0; start < count; start += kChunkUnits) {
        const std::size_t length = std::min(kChunkUnits, count - start);
        for (std::size_t i = 0; i < length; ++i) {
            const char16_t unit = units[start + i];
            chunk[2 * i] = static_cast<std::uint8_t>(unit & 0xFF);
            chunk[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
        }
        AppendBase64Url(chunk, 2 * length, out);
    }
}

}  // namespace

void AppendField(FieldKey key, std::string_view value, std::string& queryText) {
    if (value.empty()) {
        return;
    }
    OpenField(key, queryText);
    queryText.append(value);
    CloseField(queryText);
}

std::size_t RecordLength(FieldKey key, const RecordValue& value) { return FieldLength(key, EncodedLength(value)); }

void AppendRecord(FieldKey key, const RecordValue& value, std::string& queryText) {
    if (EncodedLength(value) == 0) {
        return;
    }
    OpenField(key, queryText);
    switch (value.form) {
        case RecordValue::Form::Text: queryText.append(value.text); break;
        case RecordValue::Form::Bytes: AppendBase64Url(value.bytes, value.count, queryText); break;
        case RecordValue::Form::Units: AppendUnitsAsBase64Url(value.units, value.count, queryText); break;
    }
    CloseField(queryText);
}

std::string FormatProductVersion(const ProductProperty& product) {
    std::string text;
    AppendDecimal(product.versionMajor, text);
    text += '.';
    AppendDecimal(product.versionMinor, text);
    return text;
}

}  // namespace KbLink
