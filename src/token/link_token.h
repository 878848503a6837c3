// Turns a query text into a link: AES-128 (ECB), an MD5 trailer, URL-safe base64,
// and the base URL in front.
#ifndef KB_LINK_TOKEN_LINK_TOKEN_H
#define KB_LINK_TOKEN_LINK_TOKEN_H

#include <cstddef>
#include <string>
#include <string_view>

namespace KbLink {

// ---- Compositions for the tests, benchmarks and fuzzers. Only kb_link_internal
// defines them (link_token_compositions.cpp): no shipped library calls them.

// Number of characters of the token for a query text of `queryLength` bytes.
std::size_t TokenLength(std::size_t queryLength);

// Replaces a query text by its token; an empty text stays empty.
void EncryptQuery(std::string& text);

// Puts the base URL in front of a non-empty token; an empty text stays empty.
void PrefixBaseUrl(std::string& text);

// EncryptQuery and PrefixBaseUrl in one pass over the string: the text is
// encrypted where it lies, and the link is written over it.
void SealLink(std::string& text);

// ---- The steps the library writes its links with.

// The same in two steps, for a query text written straight into the link.
// OpenQueryText gives `link` the length of the finished link for a query text of
// what `link` holds followed by `appended` more bytes, moves what it holds to
// where the query text is sealed, and answers where the `appended` bytes go; it
// allocates only when `link` lacks the room. Once they are written,
// SealQueryText(link, whole query length) turns `link` into the link. A query
// text of no bytes leaves an empty string.
char* OpenQueryText(std::string& link, std::size_t appended);
void SealQueryText(std::string& link, std::size_t queryLength);

// The two steps above in front of any `prefix` rather than the base URL, and
// the length of the finished string (the prefix and the token; a query text of
// no bytes is answered the prefix's length, though it leaves an empty string).
char* OpenQuery(std::string& text, std::string_view prefix, std::size_t appended);
void SealQuery(std::string& text, std::string_view prefix, std::size_t queryLength);
std::size_t SealedLinkLength(std::size_t queryLength, std::size_t prefixLength);

}  // namespace KbLink

#endif  // KB_LINK_TOKEN_LINK_TOKEN_H
