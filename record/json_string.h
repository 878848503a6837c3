// A JSON string written as the JSON library's dump writes it, without a tree:
// the stored record's writer and the report's batch lines give the very bytes
// the library would.
#ifndef KB_LINK_RECORD_JSON_STRING_H
#define KB_LINK_RECORD_JSON_STRING_H

#include <cstddef>
#include <string>
#include <string_view>

namespace KbLinkRecord {

// Appends `text` (UTF-8) as a quoted JSON string: `"` and `\` escaped, the
// control characters as \b \f \n \r \t or \u00XX, everything else as it is.
void AppendJsonString(std::string_view text, std::string& out);

// The most bytes WriteJsonStringBody writes for `size` bytes of text: every
// byte escaped at its longest, \u00XX.
constexpr std::size_t JsonStringBodyRoom(std::size_t size) { return size * 6; }

// Writes `text` escaped as AppendJsonString does, without the quotes, into
// room of JsonStringBodyRoom(text.size()) bytes at `at`; returns the end.
char* WriteJsonStringBody(std::string_view text, char* at);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_JSON_STRING_H
