// The token's steps composed as the tests, benchmarks and fuzzers call them.
// The library itself writes its links through OpenQueryText and SealQueryText,
// so only kb_link_internal holds this file.
#include <string_view>

#include "token/link_token.h"
#include "token/settings.h"

namespace KbLink {
namespace {

// Replaces the query text in `text` by `prefix` and the token, inside the string.
void Seal(std::string& text, std::string_view prefix) {
    const std::size_t queryLength = text.size();
    OpenQuery(text, prefix, 0);
    SealQuery(text, prefix, queryLength);
}

}  // namespace

std::size_t TokenLength(std::size_t queryLength) { return queryLength == 0 ? 0 : SealedLinkLength(queryLength, 0); }

void EncryptQuery(std::string& text) { Seal(text, {}); }

void PrefixBaseUrl(std::string& text) {
    if (!text.empty()) {
        text.insert(0, BaseUrl.data(), BaseUrl.size());
    }
}

void SealLink(std::string& text) { Seal(text, BaseUrl); }

}  // namespace KbLink
