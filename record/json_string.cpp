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

char* WriteJsonStringBody(std::string_view text, char* at) {
    static const char hex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        // Most text needs no escape: eight bytes at a time where that is so.
        const std::size_t plain = i;
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (HasByteToEscape(word)) break;
            i += 8;
        }
        while (i < text.size()) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x20 || byte == '"' || byte == '\\') break;
            ++i;
        }
        std::memcpy(at, text.data() + plain, i - plain);
        at += i - plain;
        if (i == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[i++]);
        *at++ = '\\';
        switch (byte) {
            case '"': *at++ = '"'; break;
            case '\\': *at++ = '\\'; break;
            case '\b': *at++ = 'b'; break;
            case '\f': *at++ = 'f'; break;
            case '\n': *at++ = 'n'; break;
            case '\r': *at++ = 'r'; break;
            case '\t': *at++ = 't'; break;
            default:
                *at++ = 'u';
                *at++ = '0';
                *at++ = '0';
                *at++ = hex[byte >> 4];
                *at++ = hex[byte & 0xF];
        }
    }
    return at;
}

void AppendJsonString(std::string_view text, std::string& out) {
    // In pieces, so that the room for the longest escape never asks for much
    // more than the text's own size at once.
    constexpr std::size_t kPiece = 4096;
    out += '"';
    for (std::size_t start = 0; start < text.size(); start += kPiece) {
        const std::string_view piece = text.substr(start, kPiece);
        const std::size_t used = out.size();
        out.resize(used + JsonStringBodyRoom(piece.size()));
        char* const end = WriteJsonStringBody(piece, out.data() + used);
        out.resize(static_cast<std::size_t>(end - out.data()));
    }
    out += '"';
}

}  // namespace KbLinkRecord
