// The whole conversion into a string of its own, for the tests and the
// platform layer's tests. The library writes the UTF-8 form straight into the
// blob (MeasureUtf16, then WriteAscii or WriteUtf8), so only kb_link_internal
// holds this file. It writes by the same steps, so that the known vectors check
// them.
#include "error/utf8.h"

namespace KbLink {

void Utf16ToUnitwiseUtf8(const char16_t* units, std::size_t unitLimit, std::string& out) {
    const Utf16Extent extent = MeasureUtf16(units, unitLimit);
    out.resize(extent.utf8Bytes);
    char* const begin = out.data();
    if (extent.IsAscii()) {
        WriteAscii(units, extent.units, begin);
    } else {
        WriteUtf8(units, extent.units, begin);
    }
}

std::string Utf16ToUnitwiseUtf8(const char16_t* units, std::size_t unitLimit) {
    std::string out;
    Utf16ToUnitwiseUtf8(units, unitLimit, out);
    return out;
}

}  // namespace KbLink
