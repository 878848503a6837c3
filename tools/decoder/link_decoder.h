// Reads a link back the way the knowledge-base service does: checks the base URL,
// decodes the token, verifies its MD5 trailer, decrypts it and splits the query
// text into its records. The library itself never reads a token back.
#ifndef KB_LINK_DECODER_LINK_DECODER_H
#define KB_LINK_DECODER_LINK_DECODER_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace KbLinkDecoder {

enum class DecodeFault {
    WrongBaseUrl,     // the link does not start with the expected base URL
    NotBase64Url,     // the token is not padded URL-safe base64
    TokenTooShort,    // fewer bytes than one block and the digest
    DigestMismatch,   // the MD5 trailer does not match the ciphertext: tampered or truncated
    WrongKey,         // the plaintext is not a run of query records: made with another key
    MalformedBlob,    // the error blob ends inside a record or has an unknown form
    MalformedValue,   // a record value that should be base64url (keys 11, 19) is not
};

// The name of a fault as the command-line tool prints it.
const char* FaultName(DecodeFault fault);

class DecodeError : public std::runtime_error {
public:
    DecodeError(DecodeFault fault, const std::string& message) : std::runtime_error(message), fault_(fault) {}
    DecodeFault fault() const { return fault_; }

private:
    DecodeFault fault_;
};

struct QueryRecord {
    std::uint32_t key = 0;
    std::string value;
    bool operator==(const QueryRecord& other) const { return key == other.key && value == other.value; }
};

struct DecodedLink {
    std::string baseUrl;
    std::string queryText;  // the decrypted text, trailing zero bytes stripped
    std::vector<QueryRecord> records;
};

// Strict: URL-safe alphabet, length a multiple of four, "=" only as final padding.
std::optional<std::string> DecodeBase64Url(std::string_view text);

// The decrypted query text of a token, its trailing zero bytes stripped.
// `key` is the 16-character link key. Throws DecodeError.
std::string DecryptToken(std::string_view token, std::string_view key);

// Splits a query text into records. Values are sent unescaped, so a value may
// itself hold the two characters that end a record. The rule: a value ends at
// the first `";` that is followed by the end of the text or by the start of
// another record (decimal digits and `="`). A value holding `";` followed by
// digits and `="` is therefore split there; nothing the library produces from
// its own keys can look like that. Returns nothing when the text is not a run
// of records.
std::optional<std::vector<QueryRecord>> SplitQueryText(std::string_view queryText);

// The whole service view of a link. Throws DecodeError.
DecodedLink DecodeLink(std::string_view link, std::string_view baseUrl, std::string_view key);

// The log text carried under key 19: base64url of UTF-16LE units. Throws DecodeError.
std::u16string DecodeLogText(std::string_view value);

}  // namespace KbLinkDecoder

#endif  // KB_LINK_DECODER_LINK_DECODER_H
