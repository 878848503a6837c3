// kb_link_decoder: reads a knowledge-base link back the way the service does.
//
// It mirrors the writer layer by layer: link -> token -> ciphertext -> query
// text -> records -> error blob (key 11) and log (key 19). Each layer either
// gives its value or throws DecodeError, whose fault() names the category and
// whose what() is a message fit for a person. No message ever holds a key, and
// none holds any byte of the link or of what it carries.
//
// It uses OpenSSL's own MD5 and its EVP interface for AES-128-ECB and shares no
// code with the library, so that reading a link back checks the library
// against an independent path. All functions are safe on any input and may run
// on any number of threads at once; what they keep from call to call (each
// thread's decryption context and its working storage) changes no result.
#ifndef KB_LINK_DECODER_H
#define KB_LINK_DECODER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace KbLinkDecoder {

// ---------------------------------------------------------------- faults

enum class DecodeFault {
    WrongBaseUrl,    // the link starts with another base URL
    NotBase64Url,    // the token holds characters that are not padded URL-safe base64
    Truncated,       // the token's length cannot be that of a token: the text was cut
    DigestMismatch,  // the MD5 trailer does not match the ciphertext: tampered (or cut at a block)
    WrongKey,        // none of the keys opens it: the plaintext is not a run of records
    MalformedBlob,   // the error blob ends inside a record or has an unknown form
    MalformedValue,  // a value that should be base64url (keys 11, 19) is not
    Ambiguous,       // the query text reads as records in more than one way
    UnknownOrder,    // the query text is records, but not in an order the library writes them
    NotALink,        // the text has neither an address nor a token's form: it never was a link
};

// "wrong-base-url", "not-base64url", "truncated", "digest-mismatch",
// "wrong-key", "malformed-blob", "malformed-value", "ambiguous", "unknown-order",
// "not-a-link".
const char* FaultName(DecodeFault fault);

class DecodeError : public std::runtime_error {
public:
    DecodeError(DecodeFault fault, const std::string& message) : std::runtime_error(message), fault_(fault) {}
    DecodeFault fault() const { return fault_; }

private:
    DecodeFault fault_;
};

// ---------------------------------------------------------------- base64

enum class Base64Alphabet {
    Standard,  // A-Z a-z 0-9 + /
    UrlSafe,   // A-Z a-z 0-9 - _
};

// Strict (RFC 4648 with padding): the alphabet's characters only, a multiple of
// four characters, "=" only as final padding and unused bits zero, so that each
// byte run has exactly one text. Nothing when `text` is not in that form.
std::optional<std::string> DecodeBase64(std::string_view text, Base64Alphabet alphabet);
std::optional<std::string> DecodeBase64Url(std::string_view text);

// ---------------------------------------------------------------- keys

// One link key: 16 characters 0-9 and A-F, whose character codes are the AES
// key. The label names it in reports ("production", "key 2"); it is never the
// key itself.
struct LinkKey {
    std::string label;
    std::string key;
};

// Whether `text` has the form of a link key.
bool IsLinkKey(std::string_view text);

// A key file that cannot be read; the message names the line, never its text.
class KeyFileError : public std::runtime_error {
public:
    explicit KeyFileError(const std::string& message) : std::runtime_error(message) {}
};

// The keys of a key file, in order. One key per line, optionally after a label
// and white space ("production 0123456789ABCDEF"); blank lines and lines
// starting with "#" are skipped. A key without a label is labelled "key N",
// N counting from 1. Throws KeyFileError for a line that is not of this form,
// a repeated label, or a file without keys.
std::vector<LinkKey> ParseKeyFile(std::string_view text);

// ---------------------------------------------------------------- layers

struct QueryRecord {
    std::uint32_t key = 0;
    std::string value;
    bool operator==(const QueryRecord& other) const { return key == other.key && value == other.value; }
};

// The keys of the facts a link carries, for readers that pick one out of a
// report.
inline constexpr std::uint32_t KeyOsName = 1;
inline constexpr std::uint32_t KeyOsBitness = 2;
inline constexpr std::uint32_t KeyOsVersion = 3;
inline constexpr std::uint32_t KeyUiLanguage = 4;
inline constexpr std::uint32_t KeyProductText = 5;
inline constexpr std::uint32_t KeyProductExtraText = 6;
inline constexpr std::uint32_t KeyProductVersion = 8;
inline constexpr std::uint32_t KeyProductBuild = 9;
inline constexpr std::uint32_t KeyProductNumber = 10;
inline constexpr std::uint32_t KeyInstanceId = 14;

// The field keys whose values the decoder reads further.
inline constexpr std::uint32_t KeyErrorBlob = 11;
inline constexpr std::uint32_t KeyErrorCodes = 15;
inline constexpr std::uint32_t KeyLogText = 19;

// The decrypted query text of a token, its trailing zero bytes stripped, under
// `key` (16 characters). Throws DecodeError: NotBase64Url, Truncated,
// DigestMismatch; WrongKey only for a key of the wrong form.
std::string DecryptToken(std::string_view token, std::string_view key);

// How a query text reads as records. Values are sent unescaped, so a value
// may itself hold `";` followed by digits and `="`, which looks like the start
// of another record. A reading fits when every record is `KEY="VALUE";` with
// a decimal key without leading zeros and a value that is not empty, the keys
// follow one of the two orders in which the library writes records (a link
// from an error, a link from a stored record), and the values of the library's
// own keys have their form. The reading taken is the one that splits wherever
// a fitting reading splits; when no single reading does, the text is
// ambiguous.
struct QueryTextReading {
    enum class Outcome {
        One,           // `records` holds the reading
        Several,       // fitting readings that split in places the others do not
        NoKnownOrder,  // records, but none of the readings fits an order the library writes
        NotRecords,    // not a run of records at all (a wrong key)
    };
    Outcome outcome = Outcome::NotRecords;
    std::vector<QueryRecord> records;
    // With Several: the places where records may end were too many to weigh
    // (millions of choices, from thousands of record-like openings inside
    // values), so the text was not read to the end.
    bool tooManyChoices = false;
};
QueryTextReading ReadQueryText(std::string_view queryText);

// The records of ReadQueryText when it finds one reading; nothing otherwise.
std::optional<std::vector<QueryRecord>> SplitQueryText(std::string_view queryText);

// One named parameter of an error record. `tag` is 'A' (narrow text), 'W'
// (wide text, here in the UTF-8 form it travels in: each UTF-16 unit on its
// own, so a surrogate half is one three-byte sequence) or 'N' (number); `text`
// holds the value of the first two, `number` that of the third.
struct BlobParam {
    std::string name;
    char tag = 'N';
    std::string text;
    std::int64_t number = 0;
    bool operator==(const BlobParam& other) const {
        return name == other.name && tag == other.tag && text == other.text && number == other.number;
    }
};

// One record of the error chain, head first.
struct BlobRecord {
    std::uint32_t code = 0;
    std::uint64_t extra = 0;
    std::string text;  // the description's bytes, in the same form as a wide value
    std::vector<BlobParam> params;
    bool operator==(const BlobRecord& other) const {
        return code == other.code && extra == other.extra && text == other.text && params == other.params;
    }
};

// The records of a blob's bytes. Throws DecodeError (MalformedBlob) when the
// bytes are empty, the format byte is not 0x01, no record follows it, a record
// ends early or a parameter has an unknown tag.
std::vector<BlobRecord> ParseErrorBlob(std::string_view bytes);

// The records of a key-11 value. Throws DecodeError: MalformedValue when the
// value is not base64url, otherwise as ParseErrorBlob.
std::vector<BlobRecord> DecodeErrorBlob(std::string_view value);

// The log text of a key-19 value: base64url of UTF-16LE units. Throws
// DecodeError (MalformedValue).
std::u16string DecodeLogText(std::string_view value);

// ---------------------------------------------------------------- the one call

struct DecoderSettings {
    std::string baseUrl;          // the service's base URL, ending in "/errorcode/"
    std::vector<LinkKey> keys;    // tried in order
    // A stored record may carry values of its own under keys 11 and 19, so a
    // key-11 value that is not an error blob, or a key-19 value that is not a
    // log, can instead be kept as it is, with the reason in
    // ReportRecord::notBlob or ReportRecord::notLog, and the rest of the link
    // still read.
    bool keepValueThatIsNotABlob = false;
};

// A link opened down to its records, values not read further.
struct DecodedLink {
    std::string baseUrl;     // as the link gave it; empty for a bare token
    std::string queryText;   // the decrypted text, trailing zero bytes stripped
    std::vector<QueryRecord> records;
    std::size_t keyIndex = 0;  // the key of the settings that opened it
};

// Refuses a text that has neither the form of an address nor that of a bare
// token (NotALink: a word, a sentence, a file name, or a bare token cut
// shorter than any token), checks the base URL (a text without "/" is a bare
// token), decrypts the token
// under each key in turn and splits the query text; the first key whose text
// is a run of records opens it. Throws DecodeError: NotALink, WrongBaseUrl, Truncated
// (also for a link that ends after its base URL), NotBase64Url,
// DigestMismatch, WrongKey; Ambiguous or UnknownOrder when the key opens it
// but its records cannot be told apart (ReadQueryText).
DecodedLink OpenLink(std::string_view link, const DecoderSettings& settings);

// OpenLink with one key.
DecodedLink DecodeLink(std::string_view link, std::string_view baseUrl, std::string_view key);

// One record of the link, with its value read further for keys 11 and 19.
struct ReportRecord {
    QueryRecord record;
    std::optional<std::vector<BlobRecord>> chain;  // key 11
    std::optional<std::string> notBlob;            // key 11 kept as it is: why it is not a blob
    std::optional<std::u16string> log;             // key 19
    std::optional<std::string> notLog;             // key 19 kept as it is: why it is not a log
};

struct LinkReport {
    std::string baseUrl;     // as the link gave it; empty for a bare token
    std::string queryText;   // the decrypted text, trailing zero bytes stripped
    std::vector<ReportRecord> records;
    std::size_t keyIndex = 0;  // the key of the settings that opened it
    std::string keyLabel;      // and its label

    // The error chain of the first key-11 record and the log of the last
    // key-19 record (the record's own log; a key 19 that the caller put into
    // the record's fields comes first), or null when the link has none.
    const std::vector<BlobRecord>* Chain() const;
    const std::u16string* Log() const;

    // The codes of the error chain, head first, whichever way the link carries
    // them: the records of Chain(), else the codes text of the first key-15
    // record (a link made from a stored record: "0x00000005+0x00000002").
    // Empty when the link has neither, or when its key-15 value is not a run
    // of 0x-prefixed hexadecimal codes of at most eight digits joined by "+".
    std::vector<std::uint32_t> ChainCodes() const;

    // The value of the first record under `key`, or null: a stored record's
    // own fields come before what the library added to them.
    const std::string* FirstValue(std::uint32_t key) const;
};

// The whole service view of a link (base URL and token) or of a bare token:
// OpenLink, then every key-11 and key-19 value read. Throws DecodeError; only
// memory exhaustion throws anything else.
LinkReport ReadLink(std::string_view link, const DecoderSettings& settings);

// The same without exceptions for a fault: either `report` or the fault.
struct ReadResult {
    std::optional<LinkReport> report;
    DecodeFault fault = DecodeFault::NotBase64Url;
    std::string message;  // empty when `report` holds the result
};
ReadResult TryReadLink(std::string_view link, const DecoderSettings& settings);

// ReadLink into a report the caller keeps, for a thread that reads many links
// one after another: the room its strings and vectors already hold is written
// over rather than made again, so links of the same shape read into one report
// allocate nothing after the first. Afterwards `report` equals, member for
// member, what ReadLink returns for the link, whatever it held before. When it
// throws (DecodeError as ReadLink, or memory exhaustion), `report` is left
// empty, as a report made by default, so that nothing of an earlier link can
// be taken for this one; the next call reads as usual. `link` must not lie in
// the report's own storage.
void ReadLink(std::string_view link, const DecoderSettings& settings, LinkReport& report);

// The same without exceptions for a fault: nothing when `report` holds the
// link's report, otherwise the fault, with `report` left empty.
struct ReadFault {
    DecodeFault fault = DecodeFault::NotBase64Url;
    std::string message;
};
std::optional<ReadFault> TryReadLink(std::string_view link, const DecoderSettings& settings, LinkReport& report);

// The link or bare token in text as people paste it: surrounding white space
// and quotes removed, a link wrapped over several lines joined, a query string
// or fragment after the token dropped, "%3D" read as "=", and a base URL that
// differs from `baseUrl` only in http for https (or back) or in the case of
// its host replaced by `baseUrl`. Anything else is left for ReadLink to judge.
std::string CleanPastedLink(std::string_view text, std::string_view baseUrl);

// ---------------------------------------------------------------- names for people

// "KeyOsName" for key 1 and so on; null for a key the library never produces.
const char* FieldKeyName(std::uint32_t key);

// The key in words: "OS name", "UI language"; null as above.
const char* FieldKeyWords(std::uint32_t key);

// Whether the product gives the key's value (5, 6, 8, 9 and 10), as opposed to
// the machine or the error.
bool IsProductKey(std::uint32_t key);

// A reading of a value for people, or empty: "32-bit" and "64-bit" for key 2,
// "0x0407 (de-DE)" for key 4 (the hexadecimal value alone when the language is
// not known here).
std::string ValueLabel(std::uint32_t key, std::string_view value);

// The language tag ("de-DE") of a Windows language identifier, or null.
const char* LanguageTag(std::uint16_t languageId);

// Narrow text in a Windows code page, as UTF-8. Supported: 1252 (Western
// European) and 28591 (ISO 8859-1). Nothing for another code page.
std::optional<std::string> CodePageToUtf8(std::string_view bytes, unsigned codePage);

}  // namespace KbLinkDecoder

#endif  // KB_LINK_DECODER_H
