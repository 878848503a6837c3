#include "kb_link_decoder.h"
#include "token_reader.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace KbLinkDecoder {
namespace {

constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kDigestSize = 16;

bool IsBase64UrlCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::size_t FirstNonBase64Url(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsBase64UrlCharacter(text[i])) return i;
    }
    return text.size();
}

// A token is at least one block and the digest, a whole number of blocks in
// all, written with padding; a text of another length was cut (or had
// characters added, which people do not do by accident).
bool HasTokenLength(std::size_t characters) {
    if (characters % 4 != 0) {
        return false;
    }
    for (std::size_t bytes = characters / 4 * 3 - 2; bytes <= characters / 4 * 3; ++bytes) {
        if (bytes >= kBlockSize + kDigestSize && bytes % kBlockSize == 0 && (bytes + 2) / 3 * 4 == characters) {
            return true;
        }
    }
    return false;
}

// Refuses text that no cut could make: a character outside the alphabet, or
// "=" anywhere but in the last two places.
void CheckCharacters(std::string_view token) {
    std::size_t end = token.size();
    for (std::size_t padding = 0; padding < 2 && end > 0 && token[end - 1] == '='; ++padding) {
        --end;
    }
    if (const std::size_t at = FirstNonBase64Url(token.substr(0, end)); at != end) {
        throw DecodeError(DecodeFault::NotBase64Url,
                          "the token holds a character that is not URL-safe base64 at offset " + std::to_string(at));
    }
}

// The algorithms are fetched once per process: an implicit fetch by
// EVP_md5() or EVP_aes_128_ecb() looks the algorithm up again on every call.
// A fetched algorithm is immutable and may be used by any thread. Where the
// fetch fails (no default provider), the implicit form is used after all.
const EVP_MD* Md5Algorithm() {
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched != nullptr ? fetched : EVP_md5();
}

const EVP_CIPHER* Aes128EcbAlgorithm() {
    static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    return fetched != nullptr ? fetched : EVP_aes_128_ecb();
}

std::array<unsigned char, kDigestSize> Md5(const unsigned char* bytes, std::size_t count) {
    std::array<unsigned char, kDigestSize> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes, count, digest.data(), &length, Md5Algorithm(), nullptr);
    return digest;
}

// Decrypts `count` bytes of `cipher` into `plain`, which may be `cipher`
// itself: ECB without padding writes each block over its own bytes.
void DecryptEcb(const unsigned char* cipher, std::size_t count, std::string_view key, unsigned char* plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                         EVP_CIPHER_CTX_free);
    int written = 0;
    int final = 0;
    if (!ctx ||
        EVP_DecryptInit_ex2(ctx.get(), Aes128EcbAlgorithm(), reinterpret_cast<const unsigned char*>(key.data()),
                            nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain, &written, cipher, static_cast<int>(count)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain + written, &final) != 1 ||
        static_cast<std::size_t>(written + final) != count) {
        throw DecodeError(DecodeFault::WrongKey, "the token could not be decrypted");
    }
}

void StripTrailingZeros(std::string& plain) {
    const std::size_t end = plain.find_last_not_of('\0');
    plain.resize(end == std::string::npos ? 0 : end + 1);
}

void CheckKeyLength(std::string_view key) {
    if (key.size() != 16) {
        throw DecodeError(DecodeFault::WrongKey, "a link key has 16 characters");
    }
}

}  // namespace

const char* FaultName(DecodeFault fault) {
    switch (fault) {
        case DecodeFault::WrongBaseUrl: return "wrong-base-url";
        case DecodeFault::NotBase64Url: return "not-base64url";
        case DecodeFault::Truncated: return "truncated";
        case DecodeFault::DigestMismatch: return "digest-mismatch";
        case DecodeFault::WrongKey: return "wrong-key";
        case DecodeFault::MalformedBlob: return "malformed-blob";
        case DecodeFault::MalformedValue: return "malformed-value";
        case DecodeFault::Ambiguous: return "ambiguous";
        case DecodeFault::UnknownOrder: return "unknown-order";
        case DecodeFault::NotALink: return "not-a-link";
    }
    return "unknown";
}

namespace detail {

std::string CiphertextOf(std::string_view token) {
    // A sound token decodes at once; the checks that name what is wrong with
    // another run only when it does not.
    std::optional<std::string> bytes;
    if (HasTokenLength(token.size())) {
        bytes = DecodeBase64Url(token);
    }
    if (!bytes) {
        CheckCharacters(token);
        if (!HasTokenLength(token.size())) {
            throw DecodeError(DecodeFault::Truncated, "the token has " + std::to_string(token.size()) +
                                                          " characters, which no token has: the link was cut");
        }
        throw DecodeError(DecodeFault::NotBase64Url, "the token is not padded URL-safe base64");
    }
    // HasTokenLength made sure of at least one block and the digest.
    const std::size_t cipherLength = bytes->size() - kDigestSize;
    const auto* cipher = reinterpret_cast<const unsigned char*>(bytes->data());
    if (std::memcmp(Md5(cipher, cipherLength).data(), cipher + cipherLength, kDigestSize) != 0) {
        throw DecodeError(DecodeFault::DigestMismatch,
                          "the MD5 trailer does not match the ciphertext: the link was changed (or cut at a block)");
    }
    bytes->resize(cipherLength);
    return std::move(*bytes);
}

std::string DecryptCiphertext(std::string_view cipher, std::string_view key) {
    CheckKeyLength(key);
    std::string plain(cipher.size(), '\0');
    DecryptEcb(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(), key,
               reinterpret_cast<unsigned char*>(plain.data()));
    StripTrailingZeros(plain);
    return plain;
}

std::string DecryptCiphertextInPlace(std::string&& cipher, std::string_view key) {
    CheckKeyLength(key);
    auto* const bytes = reinterpret_cast<unsigned char*>(cipher.data());
    DecryptEcb(bytes, cipher.size(), key, bytes);
    StripTrailingZeros(cipher);
    return std::move(cipher);
}

}  // namespace detail

std::string DecryptToken(std::string_view token, std::string_view key) {
    CheckKeyLength(key);
    return detail::DecryptCiphertextInPlace(detail::CiphertextOf(token), key);
}

}  // namespace KbLinkDecoder
