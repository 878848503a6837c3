/*
 * Checks UTF-8 and converts between it and UTF-16, giving up on malformed input instead of putting
 * in replacement characters. UTF-8 is read through NextCodePoint, which moves the index only on
 * success, so the loops that call it have no step of their own. The `surrogates` flag is the one
 * difference between Utf8ToUtf16 and UnitwiseUtf8ToUtf16.
 */
#include "unicode_text.h"

#include <cstdint>

namespace KbLinkRecord {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character at `bytes[i]`, advancing `i`; nothing when it is not
// well-formed. With `surrogates`, a three-byte sequence may also encode a
// surrogate half.
std::optional<char32_t> NextCodePoint(std::string_view bytes, std::size_t& i, bool surrogates = false) {
    // The caller must keep `i` below the size. The cast matters where char is signed, as bytes
    // from 0x80 up would compare as negative.
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs this length. Bytes E0 80 80 decode to 0, below 0x800, and are
    // refused as overlong.
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads C0 and C1 could only begin overlong forms, so the range starts at C2.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (bytes.size() - i < length) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[i + k]);
        if (!IsContinuation(byte)) {
            return std::nullopt;
        }
        value = value << 6 | (byte & 0x3F);
    }
    // The upper limit still matters after the lead check: F4 90 80 80 decodes to 0x110000.
    if (value < minimum || value > 0x10FFFF || (!surrogates && value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    i += length;
    return value;
}

// Does not check `c`; the caller must pass a valid character. For example, 0x20AC takes three
// bytes, E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::optional<std::u16string> ToUtf16(std::string_view bytes, bool surrogates) {
    std::u16string units;
    // Enough for any input, since no UTF-16 unit comes from less than one byte.
    units.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::optional<char32_t> c = NextCodePoint(bytes, i, surrogates);
        if (!c) {
            return std::nullopt;
        }
        if (*c < 0x10000) {
            // With `surrogates`, a decoded half is stored as it is, so a high half followed by a
            // low half becomes an ordinary pair.
            units += static_cast<char16_t>(*c);
        } else {
            // 0x1F600 less 0x10000 is 0xF600: the top ten bits give D83D, the low ten DE00.
            units += static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
        }
    }
    return units;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (!NextCodePoint(bytes, i)) {
            return false;
        }
    }
    return true;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view bytes) { return ToUtf16(bytes, false); }

std::optional<std::u16string> UnitwiseUtf8ToUtf16(std::string_view bytes) { return ToUtf16(bytes, true); }

std::optional<std::string> Utf16ToUtf8(std::u16string_view units) {
    std::string bytes;
    // Only a starting size, as one unit can take three bytes.
    bytes.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00), bytes);
            // Steps over the low half, which the next turn would otherwise refuse as unpaired.
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            return std::nullopt;
        } else {
            AppendUtf8(unit, bytes);
        }
    }
    return bytes;
}

}  // namespace KbLinkRecord
