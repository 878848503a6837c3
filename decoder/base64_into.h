// Strict base64 decoding into storage the caller provides, for values the
// decoder needs only while it reads them, and the seam between the decoder's
// plain table code and its vector kernel.
#ifndef KB_LINK_DECODER_BASE64_INTO_H
#define KB_LINK_DECODER_BASE64_INTO_H

#include "kb_link_decoder.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace KbLinkDecoder::detail {

// Decodes `blocks` runs of 16 digits into 12 bytes each and answers how many
// it decoded: it stops before the first run that holds anything but a digit
// of `alphabet` (padding included), which it leaves to the table code, so that
// what it accepts is exactly what the table code would. It writes 16 bytes per
// run (the last 4 are scratch the next run overwrites), so `out` has room for 4
// bytes behind the last run's 12.
using Base64BlockKernel = std::size_t (*)(const unsigned char* text, std::size_t blocks, Base64Alphabet alphabet,
                                          unsigned char* out);

// The SSSE3 kernel, or null where the processor (or the build's target) has
// none.
Base64BlockKernel VectorBase64Kernel();

// The kernel every decoding in this process uses, chosen once from the
// processor's answer; null means the table code alone.
Base64BlockKernel ProcessorBase64Kernel();

// DecodeBase64 through a given kernel (null: the table code alone).
std::optional<std::string> DecodeBase64With(std::string_view text, Base64Alphabet alphabet,
                                            Base64BlockKernel kernel);

// DecodeBase64Url's bytes written to `out`, which has room for `room` bytes;
// their number, or nothing when the text is not strict padded base64url or its
// bytes do not fit.
std::optional<std::size_t> DecodeBase64UrlInto(std::string_view text, char* out, std::size_t room);

}  // namespace KbLinkDecoder::detail

#endif  // KB_LINK_DECODER_BASE64_INTO_H
