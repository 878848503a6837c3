#include "platform/linux/utf8_decode.h"

#include <cstddef>
#include <cstdint>

namespace KbLink::Platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct LeadByte {
    std::size_t continuations = 0;  // bytes that follow the lead
    std::uint32_t bits = 0;         // the lead's payload
    // Allowed range of the first continuation byte; narrower than 80..BF where
    // that is what rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

// False for a byte that cannot start a sequence.
bool ReadLead(unsigned char byte, LeadByte& lead) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        lead = {1, byte & 0x1Fu};
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        lead = {2, byte & 0x0Fu};
        lead.secondLow = byte == 0xE0 ? 0xA0 : 0x80;
        lead.secondHigh = byte == 0xED ? 0x9F : 0xBF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        lead = {3, byte & 0x07u};
        lead.secondLow = byte == 0xF0 ? 0x90 : 0x80;
        lead.secondHigh = byte == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    return true;
}

void AppendCodePoint(std::uint32_t codePoint, std::u16string& out) {
    if (codePoint < 0x10000) {
        out += static_cast<char16_t>(codePoint);
        return;
    }
    codePoint -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
    out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        ++i;
        if (byte < 0x80) {
            out += static_cast<char16_t>(byte);
            continue;
        }
        LeadByte lead;
        if (!ReadLead(byte, lead)) {
            out += kReplacement;
            continue;
        }
        std::uint32_t codePoint = lead.bits;
        std::size_t taken = 0;
        for (; taken < lead.continuations && i < bytes.size(); ++taken, ++i) {
            const auto next = static_cast<unsigned char>(bytes[i]);
            const unsigned char low = taken == 0 ? lead.secondLow : 0x80;
            const unsigned char high = taken == 0 ? lead.secondHigh : 0xBF;
            if (next < low || next > high) {
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // A cut-short sequence stops before the byte that broke it, which then
        // starts afresh.
        if (taken == lead.continuations) {
            AppendCodePoint(codePoint, out);
        } else {
            out += kReplacement;
        }
    }
    return out;
}

}  // namespace KbLink::Platform
