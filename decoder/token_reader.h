// The token layer in two steps, so that a link tried under several keys is
// decoded and its trailer checked once.
#ifndef KB_LINK_DECODER_TOKEN_READER_H
#define KB_LINK_DECODER_TOKEN_READER_H

#include "base64_into.h"

#include <string>
#include <string_view>

namespace KbLinkDecoder::detail {

// The ciphertext of a token whose form and trailer are sound. Throws
// DecodeError: NotBase64Url, Truncated, DigestMismatch.
std::string CiphertextOf(std::string_view token);

// The same with its base64 read through a given kernel (null: the table code
// alone), which must not change what is accepted or which fault is named.
std::string CiphertextOf(std::string_view token, Base64BlockKernel kernel);

// CiphertextOf's ciphertext written over `cipher`, so that room kept from an
// earlier link is used again. A sound token is decoded and its trailer checked
// in that room; any other goes through CiphertextOf, which names what is wrong
// with it.
void CiphertextInto(std::string_view token, std::string& cipher);

// The query text of a ciphertext, trailing zero bytes stripped. Throws
// DecodeError (WrongKey) for a key of the wrong form.
std::string DecryptCiphertext(std::string_view cipher, std::string_view key);

// The same, decrypted where the ciphertext lies, for the last key tried: the
// query text takes over the ciphertext's storage.
std::string DecryptCiphertextInPlace(std::string&& cipher, std::string_view key);

}  // namespace KbLinkDecoder::detail

#endif  // KB_LINK_DECODER_TOKEN_READER_H
