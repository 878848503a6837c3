// Whether a text is meant as a link at all, so that a reader can tell text
// that never was a link (a sentence, a file name, an error code typed by hand)
// from a link that was damaged on its way.
#ifndef KB_LINK_DECODER_LINK_SHAPE_H
#define KB_LINK_DECODER_LINK_SHAPE_H

#include <cstddef>
#include <string_view>

namespace KbLinkDecoder::detail {

// The shortest token: one cipher block and the MD5 trailer, 32 bytes, written
// as 44 characters of padded base64.
inline constexpr std::size_t kShortestTokenCharacters = 44;

// Whether `text` has neither the form of an address (a "://" or the path of
// `baseUrl`, such as "/errorcode/") nor that of a bare token: at least as
// long as the shortest token and made of URL-safe base64 characters, "=" only
// in the last two places. A link cut inside its token keeps its address, and
// a bare token cut shorter than any token cannot be told from a word, so such
// a text is not called cut.
bool IsNoLinkAtAll(std::string_view text, std::string_view baseUrl);

}  // namespace KbLinkDecoder::detail

#endif  // KB_LINK_DECODER_LINK_SHAPE_H
