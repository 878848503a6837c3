#include "error/utf8.h"

namespace KbLink {
namespace {

// Writes the encoding of one unit at `out` and returns the end of what it wrote.
char* EncodeUnit(char16_t unit, char* out) {
    if (unit < 0x80) {
        *out++ = static_cast<char>(unit);
    } else if (unit < 0x800) {
        *out++ = static_cast<char>(0xC0 | unit >> 6);
        *out++ = static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | unit >> 12);
        *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (unit & 0x3F));
    }
    return out;
}

}  // namespace

std::size_t Utf16Length(const char16_t* units, std::size_t unitLimit) {
    std::size_t count = 0;
    while (units != nullptr && count < unitLimit && units[count] != 0) {
        ++count;
    }
    return count;
}

char* WriteUtf8(const char16_t* units, std::size_t count, char* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out = EncodeUnit(units[i], out);
    }
    return out;
}

void Utf16ToUtf8(const char16_t* units, std::size_t unitLimit, std::string& out) {
    const std::size_t count = Utf16Length(units, unitLimit);
    // Sized for the longest form first and trimmed after, so the text is written
    // in one pass without growing.
    out.resize(3 * count);
    char* const begin = out.data();
    out.resize(static_cast<std::size_t>(WriteUtf8(units, count, begin) - begin));
}

std::string Utf16ToUtf8(const char16_t* units, std::size_t unitLimit) {
    std::string out;
    Utf16ToUtf8(units, unitLimit, out);
    return out;
}

}  // namespace KbLink
