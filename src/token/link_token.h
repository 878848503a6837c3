// Turns a query text into a link: AES-128 (ECB), an MD5 trailer, URL-safe base64,
// and the base URL in front.
#ifndef KB_LINK_TOKEN_LINK_TOKEN_H
#define KB_LINK_TOKEN_LINK_TOKEN_H

#include <cstddef>
#include <string>

namespace KbLink {

// The fixed working area: query texts up to this size are encrypted without
// allocating. Longer ones are encrypted whole, in areas sized to them.
inline constexpr std::size_t QueryAreaSize = 2048;

// Number of characters of the token for a query text of `queryLength` bytes.
std::size_t TokenLength(std::size_t queryLength);

// Replaces a query text by its token; an empty text stays empty.
void EncryptQuery(std::string& text);

// Puts the base URL in front of a non-empty token; an empty text stays empty.
void PrefixBaseUrl(std::string& text);

// Gives `link`, which will hold a query text of `queryLength` bytes, room for the
// finished link, so that encryption and prefixing need not grow it again.
void ReserveForLink(std::string& link, std::size_t queryLength);

}  // namespace KbLink

#endif  // KB_LINK_TOKEN_LINK_TOKEN_H
