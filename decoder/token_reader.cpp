#include "kb_link_decoder.h"
#include "token_reader.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <array>
#include <cstring>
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

// The algorithm is fetched once per process: an implicit fetch by
// EVP_aes_128_ecb() looks the algorithm up again on every call. A fetched
// algorithm is immutable and may be used by any thread. Where the fetch fails
// (no default provider), the implicit form is used after all.
const EVP_CIPHER* Aes128EcbAlgorithm() {
    static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    return fetched != nullptr ? fetched : EVP_aes_128_ecb();
}

#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
// OpenSSL's own MD5 through its digest functions: the EVP form makes and frees
// a provider context on every digest, which costs a typical link more than
// hashing its bytes. Both run the same block transform.
std::array<unsigned char, kDigestSize> Md5(const unsigned char* bytes, std::size_t count) {
    std::array<unsigned char, kDigestSize> digest{};
    MD5_CTX context;
    MD5_Init(&context);
    MD5_Update(&context, bytes, count);
    MD5_Final(digest.data(), &context);
    return digest;
}
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

// One decryption context per thread, kept from link to link under the key it
// was last set to: making a context and its key schedule costs more than
// decrypting a typical link. ECB without padding keeps nothing from one call
// to the next but the schedule, so the context needs no reset between links.
class KeptDecryption {
public:
    KeptDecryption() : context_(EVP_CIPHER_CTX_new()) {}
    // Freeing the context clears its schedule; the key kept beside it is
    // cleared too, so that nothing of it outlives the thread.
    ~KeptDecryption() {
        EVP_CIPHER_CTX_free(context_);
        OPENSSL_cleanse(key_.data(), key_.size());
    }
    KeptDecryption(const KeptDecryption&) = delete;
    KeptDecryption& operator=(const KeptDecryption&) = delete;

    // Decrypts `count` bytes, a whole number of blocks, of `cipher` into
    // `plain`, which may be `cipher` itself: ECB writes each block over its
    // own bytes.
    bool Decrypt(const unsigned char* cipher, std::size_t count, std::string_view key, unsigned char* plain) {
        if (context_ == nullptr || !SetKey(key)) {
            return false;
        }
        int written = 0;
        if (EVP_DecryptUpdate(context_, plain, &written, cipher, static_cast<int>(count)) != 1 ||
            static_cast<std::size_t>(written) != count) {
            keyed_ = false;
            return false;
        }
        return true;
    }

private:
    bool SetKey(std::string_view key) {
        if (keyed_ && std::memcmp(key_.data(), key.data(), key_.size()) == 0) {
            return true;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
        // The algorithm is given only the first time: given again, it would
        // make a new provider context; without it, the one there is rekeyed.
        keyed_ = EVP_DecryptInit_ex2(context_, algorithmSet_ ? nullptr : Aes128EcbAlgorithm(), bytes, nullptr,
                                     nullptr) == 1 &&
                 EVP_CIPHER_CTX_set_padding(context_, 0) == 1;
        algorithmSet_ = algorithmSet_ || keyed_;
        if (keyed_) {
            std::memcpy(key_.data(), key.data(), key_.size());
        }
        return keyed_;
    }

    EVP_CIPHER_CTX* context_;
    std::array<char, 16> key_{};
    bool keyed_ = false;
    bool algorithmSet_ = false;
};

// Decrypts `count` bytes of `cipher` into `plain`, which may be `cipher`
// itself. `key` has 16 characters.
void DecryptEcb(const unsigned char* cipher, std::size_t count, std::string_view key, unsigned char* plain) {
    thread_local KeptDecryption decryption;
    if (!decryption.Decrypt(cipher, count, key, plain)) {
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

std::string CiphertextOf(std::string_view token) { return CiphertextOf(token, ProcessorBase64Kernel()); }

std::string CiphertextOf(std::string_view token, Base64BlockKernel kernel) {
    // A sound token decodes at once; the checks that name what is wrong with
    // another run only when it does not.
    std::optional<std::string> bytes;
    if (HasTokenLength(token.size())) {
        bytes = DecodeBase64With(token, Base64Alphabet::UrlSafe, kernel);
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

void CiphertextInto(std::string_view token, std::string& cipher) {
    cipher.resize(token.size() / 4 * 3);
    const std::optional<std::size_t> length = DecodeBase64UrlInto(token, cipher.data(), cipher.size());
    if (length && *length >= kBlockSize + kDigestSize && *length % kBlockSize == 0) {
        const std::size_t cipherLength = *length - kDigestSize;
        const auto* bytes = reinterpret_cast<const unsigned char*>(cipher.data());
        if (std::memcmp(Md5(bytes, cipherLength).data(), bytes + cipherLength, kDigestSize) == 0) {
            cipher.resize(cipherLength);
            return;
        }
    }
    cipher = CiphertextOf(token);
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
