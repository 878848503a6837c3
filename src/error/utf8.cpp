#include "error/utf8.h"

#include "unicode/utf8_sequence.h"

namespace KbLink {
namespace {

std::size_t UnitCount(const char16_t* units, std::size_t unitLimit) {
    std::size_t count = 0;
    while (count < unitLimit && units[count] != 0) {
        ++count;
    }
    return count;
}

}  // namespace

void Utf16ToUtf8(const char16_t* units, std::size_t unitLimit, std::string& out) {
    const std::size_t count = units != nullptr ? UnitCount(units, unitLimit) : 0;
    // Sized for the longest form first and trimmed after, so the text is written
    // in one pass without growing.
    out.resize(3 * count);
    char* const begin = out.data();
    char* end = begin;
    for (std::size_t i = 0; i < count; ++i) {
        // A unit is at most U+FFFF, so it takes at most three bytes; a
        // surrogate half is written as the value it is.
        end = Unicode::WriteUtf8(units[i], end);
    }
    out.resize(static_cast<std::size_t>(end - begin));
}

std::string Utf16ToUtf8(const char16_t* units, std::size_t unitLimit) {
    std::string out;
    Utf16ToUtf8(units, unitLimit, out);
    return out;
}

}  // namespace KbLink
