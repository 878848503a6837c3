#include "link/query_text.h"

namespace KbLink {

void AppendField(FieldKey key, std::string_view value, std::string& queryText) {
    if (value.empty()) {
        return;
    }
    OpenField(key, queryText);
    queryText.append(value);
    CloseField(queryText);
}

void OpenField(FieldKey key, std::string& queryText) {
    AppendDecimal(key, queryText);
    queryText.append("=\"", 2);
}

void CloseField(std::string& queryText) { queryText.append("\";", 2); }

std::size_t FieldLength(FieldKey key, std::size_t valueLength) {
    if (valueLength == 0) {
        return 0;
    }
    std::size_t digits = 1;
    for (; key >= 10; key /= 10) {
        ++digits;
    }
    return digits + 4 + valueLength;  // key="value";
}

std::string FormatProductVersion(const ProductProperty& product) {
    std::string text;
    AppendDecimal(product.versionMajor, text);
    text += '.';
    AppendDecimal(product.versionMinor, text);
    return text;
}

}  // namespace KbLink
