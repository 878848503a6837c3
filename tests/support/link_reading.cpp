/*
 * Takes links apart for the tests, decoding each one afresh with the base address and key that the
 * library itself is built with.
 */
#include "support/link_reading.h"

#include "token/settings.h"

namespace KbLinkTest {

// The size is passed explicitly, so a zero byte would not end the key early.
std::string BuildKey() { return std::string(reinterpret_cast<const char*>(KbLink::LinkKey), KbLink::LinkKeySize); }

std::string QueryTextOf(std::string_view link) {
    return KbLinkDecoder::DecodeLink(link, KbLink::BaseUrl, BuildKey()).queryText;
}

std::vector<KbLinkDecoder::QueryRecord> RecordsOf(std::string_view link) {
    return KbLinkDecoder::DecodeLink(link, KbLink::BaseUrl, BuildKey()).records;
}

std::vector<unsigned> KeysOf(std::string_view link) {
    std::vector<unsigned> keys;
    for (const auto& record : RecordsOf(link)) {
        keys.push_back(record.key);
    }
    return keys;
}

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Unsigned, because a negative char would give a negative index into digits.
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0xF];
    }
    return text;
}

}  // namespace KbLinkTest
