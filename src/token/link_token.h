// Turns a query text into a link: AES-128 (ECB), an MD5 trailer, URL-safe base64,
// and the base URL in front.
#ifndef KB_LINK_TOKEN_LINK_TOKEN_H
#define KB_LINK_TOKEN_LINK_TOKEN_H

#include <cstddef>
#include <string>

namespace KbLink {

// Number of characters of the token for a query text of `queryLength` bytes.
std::size_t TokenLength(std::size_t queryLength);

// Replaces a query text by its token; an empty text stays empty.
void EncryptQuery(std::string& text);

// Puts the base URL in front of a non-empty token; an empty text stays empty.
void PrefixBaseUrl(std::string& text);

// EncryptQuery and PrefixBaseUrl in one pass over the string: the text is
// encrypted where it lies, and the link is written over it.
void SealLink(std::string& text);

// Gives `link`, which will hold a query text of `queryLength` bytes, room for the
// finished link, so that sealing need not grow it again.
void ReserveForLink(std::string& link, std::size_t queryLength);

}  // namespace KbLink

#endif  // KB_LINK_TOKEN_LINK_TOKEN_H
