/*
 * Sorts text by shape alone, decoding nothing: an address mark or a token-like run of characters
 * is enough to count as a link, and only text failing both tests is ruled out.
 */
#include "link_shape.h"

namespace KbLinkDecoder::detail {
namespace {

bool IsTokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// "/errorcode/" of "https://kb.example.com/errorcode/"; empty when the base
// URL has no path beyond "/", which would match any address.
std::string_view PathOf(std::string_view baseUrl) {
    const std::size_t scheme = baseUrl.find("://");
    // Starts past "://" so its slashes are not taken for the path: in the example above the search
    // begins at 8 and finds 22.
    const std::size_t path = baseUrl.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (path == std::string_view::npos || baseUrl.size() - path <= 1) {
        return {};
    }
    return baseUrl.substr(path);
}

bool HasAddressForm(std::string_view text, std::string_view baseUrl) {
    const std::string_view path = PathOf(baseUrl);
    // An empty path must be excluded, since find locates an empty string in every text.
    return text.find("://") != std::string_view::npos || (!path.empty() && text.find(path) != std::string_view::npos);
}

bool HasBareTokenForm(std::string_view text) {
    if (text.size() < kShortestTokenCharacters) {
        return false;
    }
    std::size_t end = text.size();
    // The length check keeps end - 1 in range; a third "=" stays and fails below.
    for (int padding = 0; padding < 2 && text[end - 1] == '='; ++padding) {
        --end;
    }
    for (std::size_t i = 0; i < end; ++i) {
        if (!IsTokenCharacter(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsNoLinkAtAll(std::string_view text, std::string_view baseUrl) {
    return !HasAddressForm(text, baseUrl) && !HasBareTokenForm(text);
}

}  // namespace KbLinkDecoder::detail
