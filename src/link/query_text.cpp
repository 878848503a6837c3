#include "link/query_text.h"

#include <algorithm>
#include <cstring>

#include "token/base64url.h"

namespace KbLink {
namespace {

// Every key the library writes has one or two digits, so those are told apart
// at once; a caller's own key may have up to ten.
constexpr std::size_t DecimalDigits(FieldKey key) {
    if (key < 10) {
        return 1;
    }
    std::size_t digits = 2;
    for (key /= 100; key != 0; key /= 10) {
        ++digits;
    }
    return digits;
}

char* WriteText(std::string_view text, char* out) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The two halves of a record around its value.
char* OpenField(FieldKey key, char* out) {
    char* end = out;
    if (key < 10) {
        *end++ = static_cast<char>('0' + key);
    } else if (key < 100) {
        *end++ = static_cast<char>('0' + key / 10);
        *end++ = static_cast<char>('0' + key % 10);
    } else {
        end += DecimalDigits(key);
        for (char* digit = end; digit != out; key /= 10) {
            *--digit = static_cast<char>('0' + key % 10);
        }
    }
    end[0] = '=';
    end[1] = '"';
    return end + 2;
}

char* CloseField(char* out) {
    out[0] = '"';
    out[1] = ';';
    return out + 2;
}

// The bytes a record takes for a value of `valueLength` bytes.
std::size_t FieldLength(FieldKey key, std::size_t valueLength) {
    if (valueLength == 0) {
        return 0;
    }
    return DecimalDigits(key) + 4 + valueLength;  // key="value";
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
char* WriteUnitsAsBase64Url(const char16_t* units, std::size_t count, char* out) {
    constexpr std::size_t kChunkUnits = 384;  // 768 bytes
    std::uint8_t chunk[2 * kChunkUnits];
    for (std::size_t start = 0; start < count; start += kChunkUnits) {
        const std::size_t length = std::min(kChunkUnits, count - start);
        for (std::size_t i = 0; i < length; ++i) {
            const char16_t unit = units[start + i];
            chunk[2 * i] = static_cast<std::uint8_t>(unit & 0xFF);
            chunk[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
        }
        out = WriteBase64Url(chunk, 2 * length, out);
    }
    return out;
}

}  // namespace

std::size_t RecordLength(FieldKey key, const RecordValue& value) { return FieldLength(key, EncodedLength(value)); }

char* WriteRecord(FieldKey key, const RecordValue& value, char* out) {
    if (EncodedLength(value) == 0) {
        return out;
    }
    out = OpenField(key, out);
    switch (value.form) {
        case RecordValue::Form::Text: out = WriteText(value.text, out); break;
        case RecordValue::Form::Bytes: out = WriteBase64Url(value.bytes, value.count, out); break;
        case RecordValue::Form::Units: out = WriteUnitsAsBase64Url(value.units, value.count, out); break;
    }
    return CloseField(out);
}

char* WriteProductVersion(const ProductView& product, char* out) {
    out = WriteDecimal(product.versionMajor, out);
    *out++ = '.';
    return WriteDecimal(product.versionMinor, out);
}

std::string FormatProductVersion(const ProductView& product) {
    char text[MaxProductVersionLength];
    return std::string(text, WriteProductVersion(product, text));
}

}  // namespace KbLink
