#include "json_string.h"

#include <cstdint>
#include <cstring>

namespace KbLinkRecord {
namespace {

// Whether one of the eight bytes of `word` is below 0x20, a double quote or a
// backslash: the classic test for a zero byte, on the word and on the word
// with each byte compared by exclusive or, and for a byte below a bound.
bool HasByteToEscape(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::uint64_t quote = word ^ (ones * '"');
    const std::uint64_t backslash = word ^ (ones * '\\');
    const std::uint64_t below = (word - ones * 0x20) & ~word;
    return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | below) & highs;
}

}  // namespace

void AppendJsonString(std::string_view text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // where the run of bytes that need no escape starts
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Most text needs no escape: eight bytes at a time where that is so.
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (HasByteToEscape(word)) break;
            i += 8;
        }
        if (i == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

}  // namespace KbLinkRecord
