/*
 * Encodes bytes as padded base64 with a loop of its own, and hands decoding to the decoder's
 * reader with the standard alphabet selected.
 */
#include "base64_text.h"

#include <cstdint>

#include "kb_link_decoder.h"

namespace KbLinkRecord {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = group << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // A group of count bytes gives count + 1 characters, then padding: the byte 0x4D makes
            // group 0x4D0000, sextets 19 and 16, so "TQ==".
            text += k <= count ? kAlphabet[group >> (18 - 6 * k) & 0x3F] : '=';
        }
    }
    return text;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    return KbLinkDecoder::DecodeBase64(text, KbLinkDecoder::Base64Alphabet::Standard);
}

}  // namespace KbLinkRecord
