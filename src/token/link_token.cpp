#include "token/link_token.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "token/aes_blocks.h"
#include "token/base64url.h"
#include "token/md5.h"
#include "token/settings.h"
#include "token/wipe.h"

namespace KbLink {
namespace {

constexpr std::size_t kBlockSize = 16;

constexpr std::size_t RoundUpToBlock(std::size_t n) { return (n + kBlockSize - 1) / kBlockSize * kBlockSize; }

// Encrypts `paddedLength` bytes where they lie, each block an independent AES block.
void EncryptBlocks(std::uint8_t* bytes, std::size_t paddedLength) { EncryptLinkBlocks(bytes, paddedLength); }

// Where everything lies in the finished string: `prefix`, then the token, whose
// base64url text is written forward over the sealed bytes at the end.
struct SealedLayout {
    std::size_t paddedLength;  // the query text and its zero padding, in whole blocks
    std::size_t sealedLength;  // ... and the digest behind them
    std::size_t linkLength;

    std::size_t SealedOffset() const { return linkLength - sealedLength; }
};

SealedLayout LayoutFor(std::size_t queryLength, std::size_t prefixLength) {
    const std::size_t paddedLength = RoundUpToBlock(queryLength);
    const std::size_t sealedLength = paddedLength + Md5DigestSize;
    return {paddedLength, sealedLength, prefixLength + Base64UrlLength(sealedLength)};
}

}  // namespace

// Gives `text` the finished length, with what it held moved to where the query
// text is sealed, and answers the place for the `appended` bytes behind it.
char* OpenQuery(std::string& text, std::string_view prefix, std::size_t appended) {
    const std::size_t held = text.size();
    if (held + appended == 0) {
        return text.data();
    }
    const SealedLayout layout = LayoutFor(held + appended, prefix.size());
    if (text.capacity() < layout.linkLength) {
        // A copy with room, so that the old storage can be wiped before it goes.
        std::string grown;
        grown.reserve(layout.linkLength);
        grown.assign(text);
        WipeText(text);
        text.swap(grown);
    }
    text.resize(layout.linkLength);
    char* const query = text.data() + layout.SealedOffset();
    std::memmove(query, text.data(), held);
    return query + held;
}

// Pads, encrypts and digests the query text where OpenQuery put it; the encoding
// then runs forward over it, and the prefix goes in front. Every byte of the
// query is overwritten on the way.
void SealQuery(std::string& text, std::string_view prefix, std::size_t queryLength) {
    if (queryLength == 0) {
        return;
    }
    const SealedLayout layout = LayoutFor(queryLength, prefix.size());
    char* const link = text.data();
    auto* const sealed = reinterpret_cast<std::uint8_t*>(link + layout.SealedOffset());
    std::memset(sealed + queryLength, 0, layout.paddedLength - queryLength);
    EncryptBlocks(sealed, layout.paddedLength);

    Md5Context md5;
    Md5Init(md5);
    Md5Update(md5, sealed, layout.paddedLength);
    Md5Final(md5, sealed + layout.paddedLength);

    EncodeBase64UrlInPlace(link + prefix.size(), layout.sealedLength);
    if (!prefix.empty()) {
        std::memcpy(link, prefix.data(), prefix.size());
    }
}


std::size_t SealedLinkLength(std::size_t queryLength, std::size_t prefixLength) {
    return LayoutFor(queryLength, prefixLength).linkLength;
}

char* OpenQueryText(std::string& link, std::size_t appended) { return OpenQuery(link, BaseUrl, appended); }

void SealQueryText(std::string& link, std::size_t queryLength) { SealQuery(link, BaseUrl, queryLength); }

}  // namespace KbLink
