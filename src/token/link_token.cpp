#include "token/link_token.h"

#include <openssl/aes.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "token/base64url.h"
#include "token/md5.h"
#include "token/settings.h"
#include "token/wipe.h"

namespace KbLink {
namespace {

constexpr std::size_t kBlockSize = 16;

constexpr std::size_t RoundUpToBlock(std::size_t n) { return (n + kBlockSize - 1) / kBlockSize * kBlockSize; }

// Encrypts `paddedLength` bytes where they lie, each block an independent AES block.
void EncryptBlocks(std::uint8_t* bytes, std::size_t paddedLength) {
    AES_KEY schedule;
    // The service decrypts single ECB blocks under this key; the block interface
    // says exactly that, so we keep it although OpenSSL 3 deprecates it.
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    AES_set_encrypt_key(LinkKey, 128, &schedule);
    for (std::size_t off = 0; off < paddedLength; off += kBlockSize) {
        AES_encrypt(bytes + off, bytes + off, &schedule);
    }
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
    OPENSSL_cleanse(&schedule, sizeof schedule);
}

// Replaces the query text in `text` by `prefix` and the token, inside the string.
// The text moves to the end of the finished length, is padded with zeros,
// encrypted and followed by its digest there; the encoding then runs forward
// over it, and the prefix goes in front. Every byte of the query is overwritten
// on the way, and nothing is allocated when the string already has the room.
void Seal(std::string& text, std::string_view prefix) {
    const std::size_t queryLength = text.size();
    if (queryLength == 0) {
        return;
    }
    const std::size_t paddedLength = RoundUpToBlock(queryLength);
    const std::size_t sealedLength = paddedLength + Md5DigestSize;
    const std::size_t tokenLength = Base64UrlLength(sealedLength);
    const std::size_t linkLength = prefix.size() + tokenLength;

    if (text.capacity() < linkLength) {
        // A copy with room, so that the old storage can be wiped before it goes.
        std::string grown;
        grown.reserve(linkLength);
        grown.assign(text);
        WipeText(text);
        text.swap(grown);
    }
    text.resize(linkLength);
    char* const link = text.data();
    auto* const sealed = reinterpret_cast<std::uint8_t*>(link + linkLength - sealedLength);
    std::memmove(sealed, link, queryLength);
    std::memset(sealed + queryLength, 0, paddedLength - queryLength);
    EncryptBlocks(sealed, paddedLength);

    Md5Context md5;
    Md5Init(md5);
    Md5Update(md5, sealed, paddedLength);
    Md5Final(md5, sealed + paddedLength);

    EncodeBase64UrlInPlace(link + prefix.size(), sealedLength);
    if (!prefix.empty()) {
        std::memcpy(link, prefix.data(), prefix.size());
    }
}

}  // namespace

std::size_t TokenLength(std::size_t queryLength) {
    return queryLength == 0 ? 0 : Base64UrlLength(RoundUpToBlock(queryLength) + Md5DigestSize);
}

void EncryptQuery(std::string& text) { Seal(text, {}); }

void PrefixBaseUrl(std::string& text) {
    if (!text.empty()) {
        text.insert(0, BaseUrl.data(), BaseUrl.size());
    }
}

void SealLink(std::string& text) { Seal(text, BaseUrl); }

void ReserveForLink(std::string& link, std::size_t queryLength) {
    link.reserve(std::max(queryLength, BaseUrl.size() + TokenLength(queryLength)));
}

}  // namespace KbLink
