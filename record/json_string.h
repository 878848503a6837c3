// A JSON string written as the JSON library's dump writes it, without a tree:
// the stored record's writer and the report's batch lines give the very bytes
// the library would.
#ifndef KB_LINK_RECORD_JSON_STRING_H
#define KB_LINK_RECORD_JSON_STRING_H

#include <string>
#include <string_view>

namespace KbLinkRecord {

// Appends `text` (UTF-8) as a quoted JSON string: `"` and `\` escaped, the
// control characters as \b \f \n \r \t or \u00XX, everything else as it is.
void AppendJsonString(std::string_view text, std::string& out);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_JSON_STRING_H
