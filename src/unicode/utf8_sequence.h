// One character in UTF-8, read and written: the one place that knows the byte
// forms, shared by the library's converters and the tools'. It is header-only
// because the tools reach the library only through its three operations.
#ifndef KB_LINK_UNICODE_UTF8_SEQUENCE_H
#define KB_LINK_UNICODE_UTF8_SEQUENCE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace KbLink::Unicode {

// Whether a three-byte form of a surrogate half (U+D800 to U+DFFF) counts as
// well-formed. Only the error blob's unit-wise text has them.
enum class Surrogates { Refused, Allowed };

struct Utf8Sequence {
    char32_t codePoint = 0;   // when well-formed
    std::size_t length = 0;   // the bytes read; for an ill-formed sequence its maximal ill-formed part
    bool wellFormed = false;
};

// Reads the sequence that starts at bytes[i], i < bytes.size(). Well-formed is
// RFC 3629: no overlong form, nothing above U+10FFFF, no surrogate half unless
// `surrogates` allows it. An ill-formed sequence covers at least one byte and
// stops before the byte that broke it, which may start a sequence of its own.
inline Utf8Sequence ReadUtf8(std::string_view bytes, std::size_t i, Surrogates surrogates = Surrogates::Refused) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t continuations = 0;
    char32_t codePoint = 0;
    // The range of the first continuation byte is narrower than 80..BF where
    // that is what rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1, codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2, codePoint = lead & 0x0Fu;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED && surrogates == Surrogates::Refused ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3, codePoint = lead & 0x07u;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 1, false};
    }
    std::size_t length = 1;
    for (; length <= continuations && i + length < bytes.size(); ++length) {
        const auto next = static_cast<unsigned char>(bytes[i + length]);
        if (next < (length == 1 ? secondLow : 0x80) || next > (length == 1 ? secondHigh : 0xBF)) {
            break;
        }
        codePoint = codePoint << 6 | (next & 0x3Fu);
    }
    return {codePoint, length, length == continuations + 1};
}

// Writes the one to four bytes of `c` (at most U+10FFFF) at `out` and returns
// the end of what it wrote.
inline char* WriteUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | c >> 6);
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | c >> 12);
        *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | c >> 18);
        *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

inline void AppendUtf8(char32_t c, std::string& out) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(WriteUtf8(c, bytes) - bytes));
}

// Appends `c` as one UTF-16 unit, or as a surrogate pair outside the basic plane.
inline void AppendUtf16(char32_t c, std::u16string& out) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
        return;
    }
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
}

}  // namespace KbLink::Unicode

#endif  // KB_LINK_UNICODE_UTF8_SEQUENCE_H
