/*
 * Checks UTF-8 and converts it to and from UTF-16, one character at a time. Both directions into
 * UTF-16 share ToUtf16 and differ only in whether an encoded surrogate is accepted. The first
 * ill-formed place ends a conversion with no result, so no partial text is returned.
 */
#include "unicode_text.h"

#include "unicode/utf8_sequence.h"

namespace KbLinkRecord {
namespace {

using KbLink::Unicode::Surrogates;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::optional<std::u16string> ToUtf16(std::string_view bytes, Surrogates surrogates) {
    std::u16string units;
    // Enough for the whole result: sequences of one to three bytes give one unit and four bytes
    // give two.
    units.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const KbLink::Unicode::Utf8Sequence sequence = KbLink::Unicode::ReadUtf8(bytes, i, surrogates);
        if (!sequence.wellFormed) {
            return std::nullopt;
        }
        KbLink::Unicode::AppendUtf16(sequence.codePoint, units);
        i += sequence.length;
    }
    return units;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
    // An empty text has nothing ill-formed and counts as UTF-8.
    for (std::size_t i = 0; i < bytes.size();) {
        const KbLink::Unicode::Utf8Sequence sequence = KbLink::Unicode::ReadUtf8(bytes, i);
        if (!sequence.wellFormed) {
            return false;
        }
        i += sequence.length;
    }
    return true;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view bytes) { return ToUtf16(bytes, Surrogates::Refused); }

std::optional<std::u16string> UnitwiseUtf8ToUtf16(std::string_view bytes) {
    return ToUtf16(bytes, Surrogates::Allowed);
}

std::optional<std::string> Utf16ToPairedUtf8(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The low half is then skipped.
            KbLink::Unicode::AppendUtf8(
                0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00), bytes);
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            return std::nullopt;
        } else {
            KbLink::Unicode::AppendUtf8(unit, bytes);
        }
    }
    return bytes;
}

}  // namespace KbLinkRecord
