// What the readers of the versioned documents share: parsing, the header check
// and member access that names the member at fault.
#ifndef KB_LINK_RECORD_JSON_DOCUMENT_READING_H
#define KB_LINK_RECORD_JSON_DOCUMENT_READING_H

#include <initializer_list>
#include <string>
#include <string_view>

#include "text_json.h"

namespace KbLinkRecord {

// Throws FormatError with the parser's own account when `text` is not JSON.
Json ParseDocument(std::string_view text);

// Checks the members "format" and "version" of a document.
void CheckDocumentHeader(const Json& document, const char* format, int version);

// Refuses members of `object` outside `members`, so that a misspelt member is
// not silently taken for an absent one; `where` names the object.
void CheckMembers(const Json& object, std::initializer_list<const char*> members, const std::string& where);

// The member, or null when absent; throws when `object` is not an object.
const Json* FindMember(const Json& object, const char* name, const std::string& where);

}  // namespace KbLinkRecord

#endif  // KB_LINK_RECORD_JSON_DOCUMENT_READING_H
