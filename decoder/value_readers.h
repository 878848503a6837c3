// The readers of the key-11 and key-19 values into storage the caller keeps,
// so that a report read again reuses the room of the one it held.
#ifndef KB_LINK_DECODER_VALUE_READERS_H
#define KB_LINK_DECODER_VALUE_READERS_H

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kb_link_decoder.h"

namespace KbLinkDecoder::detail {

// `text` made a copy of `bytes` in the room it holds. std::string::assign
// allows for `bytes` lying inside `text` itself, a slower path than the
// plain copy that a value read out of another text needs.
inline void CopyInto(std::string& text, std::string_view bytes) {
    text.resize(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(text.data(), bytes.data(), bytes.size());
    }
}

// DecodeErrorBlob's records written over `records`: it ends with exactly the
// blob's records, each record's and parameter's room reused where it is
// there. Throws as DecodeErrorBlob, leaving `records` unspecified but valid.
void DecodeErrorBlobInto(std::string_view value, std::vector<BlobRecord>& records);

// ParseErrorBlob's records written over `records`, likewise.
void ParseErrorBlobInto(std::string_view bytes, std::vector<BlobRecord>& records);

// DecodeLogText's units written over `units`. Throws as DecodeLogText,
// leaving `units` unspecified but valid.
void DecodeLogTextInto(std::string_view value, std::u16string& units);

}  // namespace KbLinkDecoder::detail

#endif  // KB_LINK_DECODER_VALUE_READERS_H
