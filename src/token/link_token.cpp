#include "token/link_token.h"

#include <openssl/aes.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "token/base64url.h"
#include "token/md5.h"
#include "token/settings.h"

namespace KbLink {
namespace {

constexpr std::size_t kBlockSize = 16;

constexpr std::size_t RoundUpToBlock(std::size_t n) { return (n + kBlockSize - 1) / kBlockSize * kBlockSize; }

// Encrypts `paddedLength` bytes block by block, each an independent AES block.
void EncryptBlocks(const std::uint8_t* plain, std::uint8_t* cipher, std::size_t paddedLength) {
    AES_KEY schedule;
    // The service decrypts single ECB blocks under this key; the block interface
    // says exactly that, so we keep it although OpenSSL 3 deprecates it.
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    AES_set_encrypt_key(LinkKey, 128, &schedule);
    for (std::size_t off = 0; off < paddedLength; off += kBlockSize) {
        AES_encrypt(plain + off, cipher + off, &schedule);
    }
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
    OPENSSL_cleanse(&schedule, sizeof schedule);
}

// `plain` holds the zero-padded text, `sealed` has room for the ciphertext and
// the digest behind it. Replaces `text` by the encoding of both.
void SealInto(std::string& text, std::uint8_t* plain, std::uint8_t* sealed) {
    const std::size_t paddedLength = RoundUpToBlock(text.size());
    std::memcpy(plain, text.data(), text.size());
    EncryptBlocks(plain, sealed, paddedLength);

    Md5Context md5;
    Md5Init(md5);
    Md5Update(md5, sealed, paddedLength);
    Md5Final(md5, sealed + paddedLength);

    text.clear();
    AppendBase64Url(sealed, paddedLength + Md5DigestSize, text);
}

}  // namespace

std::size_t TokenLength(std::size_t queryLength) {
    return queryLength == 0 ? 0 : Base64UrlLength(RoundUpToBlock(queryLength) + Md5DigestSize);
}

void EncryptQuery(std::string& text) {
    if (text.empty()) {
        return;
    }
    if (text.size() <= QueryAreaSize) {
        std::uint8_t plain[QueryAreaSize];
        std::uint8_t sealed[QueryAreaSize + Md5DigestSize];
        std::memset(plain, 0, sizeof plain);
        std::memset(sealed, 0, QueryAreaSize);
        SealInto(text, plain, sealed);
        return;
    }
    // Value-initialised, so the padding of the last block is zero here too.
    const std::size_t paddedLength = RoundUpToBlock(text.size());
    std::vector<std::uint8_t> plain(paddedLength);
    std::vector<std::uint8_t> sealed(paddedLength + Md5DigestSize);
    SealInto(text, plain.data(), sealed.data());
}

void PrefixBaseUrl(std::string& text) {
    if (!text.empty()) {
        text.insert(0, BaseUrl.data(), BaseUrl.size());
    }
}

void ReserveForLink(std::string& link, std::size_t queryLength) {
    link.reserve(std::max(queryLength, BaseUrl.size() + TokenLength(queryLength)));
}

}  // namespace KbLink
