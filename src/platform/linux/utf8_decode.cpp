/*
 * Converts sequence by sequence in one pass, so malformed input never stops the conversion.
 */
#include "platform/linux/utf8_decode.h"

#include "unicode/utf8_sequence.h"

namespace KbLink::Platform {

std::u16string Utf8ToUtf16(std::string_view bytes) {
    constexpr char16_t kReplacement = 0xFFFD;
    std::u16string out;
    // Enough for any input: one byte gives at most one unit, four give two.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Unicode::Utf8Sequence sequence = Unicode::ReadUtf8(bytes, i);
        if (sequence.wellFormed) {
            Unicode::AppendUtf16(sequence.codePoint, out);
        } else {
            out += kReplacement;
        }
        // An ill-formed part must also have a nonzero length, or the loop would never end.
        i += sequence.length;
    }
    return out;
}

}  // namespace KbLink::Platform
