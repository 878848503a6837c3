// An independent model of the link, written from the format for the fuzz
// targets: records, base64url, zero-padded AES-128-ECB and the MD5 trailer, with
// OpenSSL's EVP and MD5 for the cryptography. Nothing here calls the library
// or the project's decoder, so a fault shared by both cannot hide.
#ifndef KB_LINK_TESTS_FUZZ_REFERENCE_LINK_H
#define KB_LINK_TESTS_FUZZ_REFERENCE_LINK_H

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "token/settings.h"

namespace FuzzReference {

inline void Check(bool holds) {
    if (!holds) std::abort();
}

inline const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// One query-text record; an empty value writes nothing.
inline void Record(std::string& text, std::uint64_t key, std::string_view value) {
    if (!value.empty()) {
        text += std::to_string(key);
        text += "=\"";
        text += value;
        text += "\";";
    }
}

inline std::string Base64Url(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(bytes), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

// Nothing unless `text` is padded URL-safe base64 of whole groups.
inline std::optional<std::string> FromBase64Url(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string standard(text);
    for (char& c : standard) {
        if (c == '+' || c == '/') return std::nullopt;
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    std::string out(standard.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(standard),
                                  static_cast<int>(standard.size()));
    if (n < 0) return std::nullopt;
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (!standard.empty() && standard.back() == '=') --size;
    if (standard.size() >= 2 && standard[standard.size() - 2] == '=') --size;
    out.resize(size);
    if (Base64Url(out) != text) return std::nullopt;  // a non-canonical form
    return out;
}

inline std::string Md5(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    Check(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) == 1);
    return std::string(reinterpret_cast<const char*>(digest), size);
}

inline std::string Key() { return std::string(reinterpret_cast<const char*>(KbLink::LinkKey), KbLink::LinkKeySize); }

// AES-128-ECB under the link key, no padding of its own: `blocks` is whole blocks.
inline std::string Aes(std::string_view blocks, bool encrypt) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    Check(context != nullptr);
    const std::string key = Key();
    Check(EVP_CipherInit_ex(context, EVP_aes_128_ecb(), nullptr, Bytes(key), nullptr, encrypt ? 1 : 0) == 1);
    EVP_CIPHER_CTX_set_padding(context, 0);
    std::string out(blocks.size() + 16, '\0');
    int n = 0;
    int last = 0;
    Check(EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &n, Bytes(blocks),
                           static_cast<int>(blocks.size())) == 1);
    Check(EVP_CipherFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + n, &last) == 1);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<std::size_t>(n + last));
    return out;
}

// The token of a query text: the text zero-padded to whole blocks, encrypted,
// the MD5 of the ciphertext behind it, in URL-safe base64.
inline std::string Token(std::string_view query) {
    std::string padded(query);
    padded.resize((padded.size() + 15) / 16 * 16, '\0');
    const std::string cipher = Aes(padded, true);
    return Base64Url(cipher + Md5(cipher));
}

// The link for a query text: empty for an empty text.
inline std::string Link(std::string_view query) {
    return query.empty() ? std::string() : std::string(KbLink::BaseUrl) + Token(query);
}

// The query text a token carries, trailing zero bytes removed; nothing when the
// token is not base64url, is too short, or its digest does not match.
inline std::optional<std::string> QueryOfToken(std::string_view token) {
    const std::optional<std::string> sealed = FromBase64Url(token);
    if (!sealed || sealed->size() < 32 || (sealed->size() - 16) % 16 != 0) return std::nullopt;
    const std::string_view cipher = std::string_view(*sealed).substr(0, sealed->size() - 16);
    if (Md5(cipher) != sealed->substr(sealed->size() - 16)) return std::nullopt;
    std::string plain = Aes(cipher, false);
    while (!plain.empty() && plain.back() == '\0') plain.pop_back();
    return plain;
}

inline std::string Hex(std::uint64_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    return text;
}

}  // namespace FuzzReference

#endif  // KB_LINK_TESTS_FUZZ_REFERENCE_LINK_H
