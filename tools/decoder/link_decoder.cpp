/*
 * Turns a link back into its query records, and a log value back into UTF-16 text. DecodeLink
 * strips the base URL and hands the token to DecryptToken, which decodes base64url, checks the MD5
 * trailer, decrypts with AES-128-ECB and strips zero padding; SplitQueryText then cuts the text
 * into records. The order of the checks decides which DecodeFault is reported: a damaged token
 * fails at the digest, before the key is used, while a wrong key shows only once the text does not
 * split.
 */
#include "link_decoder.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>

namespace KbLinkDecoder {
namespace {

constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kDigestSize = 16;

// The results 0 to 63 are the six-bit values of the URL-safe alphabet; -1 marks any other
// character, including '='.
int Base64UrlValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a record opening ("123=\"") at the start of `text`, or 0.
std::size_t RecordOpeningLength(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    // Ten digits are enough for the largest 32-bit key, 4294967295. The result includes the two
    // characters after the digits, so 123=" gives 5.
    if (i == 0 || i > 10 || text.substr(i, 2) != "=\"") {
        return 0;
    }
    return i + 2;
}

// Expects one to ten digits, as RecordOpeningLength ensures, so the 64-bit sum cannot overflow
// before the range check. A leading zero is refused: "0" is a key, "07" is not.
std::optional<std::uint32_t> ParseKey(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu || (digits.size() > 1 && digits[0] == '0')) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::array<unsigned char, kDigestSize> Md5(const unsigned char* bytes, std::size_t count) {
    std::array<unsigned char, kDigestSize> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes, count, digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

// The key must hold 16 bytes, which DecryptToken checks first. Cipher padding is off because the
// plaintext is filled with zero bytes, so a wrong key normally yields garbage here rather than an
// error.
std::string DecryptEcb(const unsigned char* cipher, std::size_t count, std::string_view key) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                         EVP_CIPHER_CTX_free);
    std::string plain(count + kBlockSize, '\0');
    int written = 0;
    int final = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, cipher,
                          static_cast<int>(count)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &final) != 1) {
        throw DecodeError(DecodeFault::WrongKey, "the token could not be decrypted");
    }
    plain.resize(static_cast<std::size_t>(written + final));
    return plain;
}

}  // namespace

const char* FaultName(DecodeFault fault) {
    switch (fault) {
        case DecodeFault::WrongBaseUrl: return "wrong-base-url";
        case DecodeFault::NotBase64Url: return "not-base64url";
        case DecodeFault::TokenTooShort: return "token-too-short";
        case DecodeFault::DigestMismatch: return "digest-mismatch";
        case DecodeFault::WrongKey: return "wrong-key";
        case DecodeFault::MalformedBlob: return "malformed-blob";
        case DecodeFault::MalformedValue: return "malformed-value";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown";
}

// Empty text decodes to empty bytes, not to a failure.
std::optional<std::string> DecodeBase64Url(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group may be padded; an '=' anywhere else reaches Base64UrlValue and fails
        // the decode. "QQ==" has padding 2 and group 0x410000, giving the single byte 0x41. "QR=="
        // gives 0x411000, whose leftover bits are not zero, so it is refused below.
        const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int value = j < 4 - padding ? Base64UrlValue(text[i + j]) : 0;
            if (value < 0) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        bytes += static_cast<char>(group >> 16);
        if (padding < 2) bytes += static_cast<char>(group >> 8);
        if (padding < 1) bytes += static_cast<char>(group);
        // Unused bits of a padded group must be zero, or two texts would give the same bytes.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
            return std::nullopt;
        }
    }
    return bytes;
}

std::string DecryptToken(std::string_view token, std::string_view key) {
    if (key.size() != 16) {
        throw DecodeError(DecodeFault::WrongKey, "the link key must be 16 characters");
    }
    const std::optional<std::string> bytes = DecodeBase64Url(token);
    if (!bytes) {
        throw DecodeError(DecodeFault::NotBase64Url, "the token is not padded URL-safe base64");
    }
    if (bytes->size() < kBlockSize + kDigestSize) {
        throw DecodeError(DecodeFault::TokenTooShort, "the token holds " + std::to_string(bytes->size()) +
                                                          " bytes; one block and the digest need 32");
    }
    const std::size_t cipherLength = bytes->size() - kDigestSize;
    const auto* cipher = reinterpret_cast<const unsigned char*>(bytes->data());
    // The digest covers the ciphertext, not the plaintext, so damage is told apart from a wrong
    // key without decrypting.
    if (std::memcmp(Md5(cipher, cipherLength).data(), cipher + cipherLength, kDigestSize) != 0) {
        throw DecodeError(DecodeFault::DigestMismatch,
                          "the MD5 trailer does not match the ciphertext (tampered or truncated)");
    }
    // Comes after the digest check, so it catches only tokens whose trailer matches but whose
    // ciphertext has an odd length, such as 20 bytes. Without padding, decryption would fail on
    // those and be reported as a wrong key.
    if (cipherLength % kBlockSize != 0) {
        throw DecodeError(DecodeFault::TokenTooShort, "the ciphertext is not a whole number of blocks");
    }
    std::string plain = DecryptEcb(cipher, cipherLength, key);
    // Zero bytes that ended the text itself cannot be told from the fill and go too.
    while (!plain.empty() && plain.back() == '\0') {
        plain.pop_back();
    }
    return plain;
}

// Empty text gives an empty list rather than nothing, which is why DecodeLink tests for both.
std::optional<std::vector<QueryRecord>> SplitQueryText(std::string_view text) {
    std::vector<QueryRecord> records;
    while (!text.empty()) {
        const std::size_t opening = RecordOpeningLength(text);
        if (opening == 0) {
            return std::nullopt;
        }
        const std::optional<std::uint32_t> key = ParseKey(text.substr(0, opening - 2));
        if (!key) {
            return std::nullopt;
        }
        std::size_t end = opening;
        // For 1="a";b";2="c"; the search starts at 3 and finds a candidate at 4, but b does not
        // open a record. The step to 5 moves past that candidate, the next one at 7 is followed by
        // 2=", and the value is a";b. Without the step the same candidate would be found forever.
        for (;; ++end) {
            end = text.find("\";", end);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            // An opening is judged by shape alone, so 07=" ends the value too, and ParseKey then
            // rejects the whole text on the next round.
            const std::string_view rest = text.substr(end + 2);
            if (rest.empty() || RecordOpeningLength(rest) != 0) {
                break;
            }
        }
        records.push_back({*key, std::string(text.substr(opening, end - opening))});
        text.remove_prefix(end + 2);
    }
    return records;
}

DecodedLink DecodeLink(std::string_view link, std::string_view baseUrl, std::string_view key) {
    // substr stops at the end of the link, so a link shorter than the base URL compares unequal
    // instead of throwing.
    if (link.substr(0, baseUrl.size()) != baseUrl) {
        throw DecodeError(DecodeFault::WrongBaseUrl, "the link does not start with " + std::string(baseUrl));
    }
    DecodedLink decoded;
    decoded.baseUrl = std::string(baseUrl);
    decoded.queryText = DecryptToken(link.substr(baseUrl.size()), key);
    std::optional<std::vector<QueryRecord>> records = SplitQueryText(decoded.queryText);
    // This is where a wrong key normally surfaces, since decryption itself accepts any 16-byte
    // key.
    if (!records || records->empty()) {
        throw DecodeError(DecodeFault::WrongKey,
                          "the token does not decrypt to query records: it was made with another key");
    }
    decoded.records = std::move(*records);
    return decoded;
}

std::u16string DecodeLogText(std::string_view value) {
    const std::optional<std::string> bytes = DecodeBase64Url(value);
    if (!bytes || bytes->size() % 2 != 0) {
        throw DecodeError(DecodeFault::MalformedValue, "the log value is not base64url of UTF-16LE units");
    }
    std::u16string units(bytes->size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        // The low byte comes first: bytes 0x41 0x04 become 0x0441. The unsigned casts keep bytes
        // from 0x80 up from being sign-extended into the other half. Surrogates are not checked
        // for pairing.
        units[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                         static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8);
    }
    return units;
}

}  // namespace KbLinkDecoder
