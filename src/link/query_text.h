// The query text: one record per field.
#ifndef KB_LINK_LINK_QUERY_TEXT_H
#define KB_LINK_LINK_QUERY_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fields/number_text.h"
#include "kb_link.h"
#include "token/link_token.h"

namespace KbLink {

// Appends the record  key="value";  to `queryText`; an empty value writes nothing.
// The value is copied byte for byte: the service reads it unescaped.
void AppendField(FieldKey key, std::string_view value, std::string& queryText);

// The product's version as sent under key 8: major "." minor.
std::string FormatProductVersion(const ProductProperty& product);

// The value of one record as a link lists it: text sent as it is, bytes sent as
// their base64url text (the error blob), or UTF-16 units sent as the base64url
// text of their little-endian bytes (the log). An empty value sends no record.
struct RecordValue {
    enum class Form { Text, Bytes, Units };
    Form form = Form::Text;
    std::string_view text;
    const std::uint8_t* bytes = nullptr;
    const char16_t* units = nullptr;
    std::size_t count = 0;  // bytes or units

    static RecordValue Text(std::string_view text) { return {Form::Text, text, nullptr, nullptr, 0}; }
    static RecordValue Bytes(const std::uint8_t* bytes, std::size_t count) {
        return {Form::Bytes, {}, bytes, nullptr, count};
    }
    static RecordValue Units(const std::u16string& units) {
        return {Form::Units, {}, nullptr, units.data(), units.size()};
    }
};

// The bytes the record of `value` takes in the query text.
std::size_t RecordLength(FieldKey key, const RecordValue& value);

// Appends that record, as AppendField does for a text.
void AppendRecord(FieldKey key, const RecordValue& value, std::string& queryText);

// Writes that record, RecordLength(key, value) bytes, at `out`; answers its end.
char* WriteRecord(FieldKey key, const RecordValue& value, char* out);

// Writes the records that `forEachRecord(visit)` hands to `visit(key, value)`,
// in that order, behind what `link` holds, straight into the place where they
// are sealed, after giving `link` the finished link's length once: the one list
// serves both the sizing and the writing. Answers the length of the whole query
// text, for SealQueryText.
template <typename ForEachRecord>
std::size_t WriteRecords(ForEachRecord&& forEachRecord, std::string& link) {
    std::size_t appended = 0;
    forEachRecord([&appended](FieldKey key, const RecordValue& value) { appended += RecordLength(key, value); });
    const std::size_t queryLength = link.size() + appended;
    char* out = OpenQueryText(link, appended);
    forEachRecord([&out](FieldKey key, const RecordValue& value) { out = WriteRecord(key, value, out); });
    return queryLength;
}

}  // namespace KbLink

#endif  // KB_LINK_LINK_QUERY_TEXT_H
