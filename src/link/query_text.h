// The query text: one record per field.
#ifndef KB_LINK_LINK_QUERY_TEXT_H
#define KB_LINK_LINK_QUERY_TEXT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fields/number_text.h"
#include "kb_link.h"
#include "token/link_token.h"
#include "token/wipe.h"

namespace KbLink {

// Appends the record  key="value";  to `queryText`; an empty value writes nothing.
// The value is copied byte for byte: the service reads it unescaped. For the
// tests: only kb_link_internal defines it and AppendRecord.
void AppendField(FieldKey key, std::string_view value, std::string& queryText);

// The product as a link reads it: its texts as views, so that a caller holding
// them in strings of another kind (the C interface's host) sends them without
// copying them first. A ProductProperty converts to it implicitly; the view
// lives no longer than the property it was made from.
struct ProductView {
    std::uint32_t versionMajor = 0;
    std::uint32_t versionMinor = 0;
    std::uint32_t versionBuild = 0;
    std::string_view productText;
    std::uint32_t productNumber = 0;
    std::string_view productExtraText;

    ProductView() = default;
    ProductView(const ProductProperty& product)
        : versionMajor(product.versionMajor),
          versionMinor(product.versionMinor),
          versionBuild(product.versionBuild),
          productText(product.productText),
          productNumber(product.productNumber),
          productExtraText(product.productExtraText) {}
};

// The product's version as sent under key 8: major "." minor.
std::string FormatProductVersion(const ProductView& product);

// The same text written at `out`, at most MaxProductVersionLength characters;
// answers its end.
inline constexpr std::size_t MaxProductVersionLength = 2 * MaxDecimalDigits + 1;
char* WriteProductVersion(const ProductView& product, char* out);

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

// What becomes of the text `link` holds when its records are written: it begins
// the query text (a stored record's link), or it is dropped (an error's link).
enum class LinkStart { Kept, Dropped };

// Writes the records that `forEachRecord(visit)` hands to `visit(key, value)`,
// in that order, behind the start of the query text (what `link` holds, or
// nothing), straight into the place where they are sealed, after giving `link`
// the finished link's length once: the one list serves both the sizing and the
// writing. Answers the length of the whole query text, for SealQueryText.
//
// A caller may pass one of its own inputs as `link`, a record's codes or one of
// its values, or the product's text. Writing in place would then move the very
// text still to be read, so such a call writes into a string of its own and hands
// it over at the end: the link is the one a separate string would get. The
// sizing walk tells the two apart by one comparison of addresses per record.
template <typename ForEachRecord>
std::size_t WriteRecords(ForEachRecord&& forEachRecord, std::string& link, LinkStart start) {
    std::size_t appended = 0;
    bool readsLink = false;
    const char* const linkText = link.data();
    forEachRecord([&appended, &readsLink, linkText](FieldKey key, const RecordValue& value) {
        appended += RecordLength(key, value);
        readsLink = readsLink || value.text.data() == linkText;
    });
    const std::size_t kept = start == LinkStart::Kept ? link.size() : 0;
    const auto writeEach = [&forEachRecord](char* out) {
        forEachRecord([&out](FieldKey key, const RecordValue& value) { out = WriteRecord(key, value, out); });
    };
    if (!readsLink) {
        link.resize(kept);
        writeEach(OpenQueryText(link, appended));
        return kept + appended;
    }
    std::string separate;
    char* const out = OpenQueryText(separate, kept + appended);
    std::copy_n(link.data(), kept, out);
    writeEach(out + kept);
    link.swap(separate);
    // What the caller's string held: the start of the query text, or an input.
    WipeText(separate);
    return kept + appended;
}

}  // namespace KbLink

#endif  // KB_LINK_LINK_QUERY_TEXT_H
