// The records appended one at a time, as the tests call them. The library
// writes all the records of a link in one pass (WriteRecords), so only
// kb_link_internal holds this file.
#include "link/query_text.h"

namespace KbLink {

void AppendField(FieldKey key, std::string_view value, std::string& queryText) {
    AppendRecord(key, RecordValue::Text(value), queryText);
}

void AppendRecord(FieldKey key, const RecordValue& value, std::string& queryText) {
    const std::size_t start = queryText.size();
    queryText.resize(start + RecordLength(key, value));
    WriteRecord(key, value, queryText.data() + start);
}

}  // namespace KbLink
