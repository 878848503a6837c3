// The query text: one record per field.
#ifndef KB_LINK_LINK_QUERY_TEXT_H
#define KB_LINK_LINK_QUERY_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fields/number_text.h"
#include "kb_link.h"

namespace KbLink {

// Appends the record  key="value";  to `queryText`; an empty value writes nothing.
// The value is copied byte for byte: the service reads it unescaped.
void AppendField(FieldKey key, std::string_view value, std::string& queryText);

// The two halves of a record around a value that the caller writes itself.
void OpenField(FieldKey key, std::string& queryText);
void CloseField(std::string& queryText);

// Number of bytes AppendField writes for a value of `valueLength` bytes.
std::size_t FieldLength(FieldKey key, std::size_t valueLength);

// The product's version as sent under key 8: major "." minor.
std::string FormatProductVersion(const ProductProperty& product);

}  // namespace KbLink

#endif  // KB_LINK_LINK_QUERY_TEXT_H
