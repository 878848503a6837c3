// What `kblink link` and `kblink capture` start from: an error chain and a
// product, described in plain records and read from a JSON document or from
// command-line option texts. docs/rawinfo-format.md describes the document.
#ifndef KB_LINK_RECORD_JSON_ERROR_INPUT_H
#define KB_LINK_RECORD_JSON_ERROR_INPUT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error_record.h"
#include "kb_link.h"
#include "text_json.h"

namespace KbLinkRecord {

inline constexpr const char* ErrorInputFormatName = "kb_link-error";
inline constexpr int ErrorInputFormatVersion = 1;

// One record of the chain to build, as Common::MakeError takes it.
struct ErrorRecordInput {
    std::uint32_t code = 0;
    std::uint64_t extra = 0;
    std::u16string text;
    std::vector<Common::ErrorParam> parameters;
};

struct ErrorInput {
    std::vector<ErrorRecordInput> chain;  // head first; empty for no error
    KbLink::ProductProperty product;
};

// Throws FormatError when the document is not a version-1 error input.
ErrorInput ErrorInputFromJson(const Json& document);
ErrorInput ReadErrorInput(std::string_view text);

// The option texts of the command line. Each throws FormatError with a message
// fit for the user.
//
// "KIND:NAME=VALUE" with KIND one of narrow, wide or number: "wide:path=D:\data".
// The value is UTF-8 text (taken as its bytes for narrow) or a signed 64-bit
// decimal number. The name may not be empty or hold a comma or a zero byte.
Common::ErrorParam ParseParameterOption(std::string_view text);

// "MAJOR.MINOR", two unsigned 32-bit decimal numbers.
void ParseProductVersion(std::string_view text, KbLink::ProductProperty& product);

// An unsigned number in decimal or "0x" hexadecimal, at most `maximum`.
std::uint64_t ParseNumberOption(std::string_view text, std::uint64_t maximum);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_JSON_ERROR_INPUT_H
