// The whole conversion into a string of its own, for the tests and the
// platform layer's tests. The library writes the UTF-8 form straight into the
// blob (Utf16Length, Utf8Length, WriteUtf8), so only kb_link_internal holds
// this file.
#include "error/utf8.h"

namespace KbLink {

void Utf16ToUnitwiseUtf8(const char16_t* units, std::size_t unitLimit, std::string& out) {
    const std::size_t count = Utf16Length(units, unitLimit);
    // Sized for the longest form first and trimmed after, so the text is written
    // in one pass without growing.
    out.resize(3 * count);
    char* const begin = out.data();
    out.resize(static_cast<std::size_t>(WriteUtf8(units, count, begin) - begin));
}

std::string Utf16ToUnitwiseUtf8(const char16_t* units, std::size_t unitLimit) {
    std::string out;
    Utf16ToUnitwiseUtf8(units, unitLimit, out);
    return out;
}

}  // namespace KbLink
