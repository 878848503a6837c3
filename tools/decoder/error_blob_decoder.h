// Reads the error blob of key 11 back into its records, the way the service does.
// The library itself never reads a blob back.
#ifndef KB_LINK_DECODER_ERROR_BLOB_DECODER_H
#define KB_LINK_DECODER_ERROR_BLOB_DECODER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KbLinkDecoder {

// One named parameter of a record. `tag` is 'A' (narrow text), 'W' (wide text, here
// in the UTF-8 form it travels in) or 'N' (number); `text` holds the value of the
// first two, `number` that of the third.
struct BlobParam {
    std::string name;
    char tag = 'N';
    std::string text;
    std::int64_t number = 0;
    bool operator==(const BlobParam& other) const {
        return name == other.name && tag == other.tag && text == other.text && number == other.number;
    }
};

// One record of the chain, head first.
struct BlobRecord {
    std::uint32_t code = 0;
    std::uint64_t extra = 0;
    std::string text;  // the description's UTF-8 bytes as written
    std::vector<BlobParam> params;
    bool operator==(const BlobRecord& other) const {
        return code == other.code && extra == other.extra && text == other.text && params == other.params;
    }
};

// The records of a blob's bytes. Throws DecodeError (MalformedBlob) when the bytes
// are empty, the format byte is not 0x01, no record follows it, a record ends early
// or a parameter has an unknown tag.
std::vector<BlobRecord> ParseErrorBlob(std::string_view bytes);

// The records of a key-11 value. Throws DecodeError: MalformedValue when the value
// is not base64url, otherwise as ParseErrorBlob.
std::vector<BlobRecord> DecodeErrorBlob(std::string_view value);

}  // namespace KbLinkDecoder

#endif  // KB_LINK_DECODER_ERROR_BLOB_DECODER_H
