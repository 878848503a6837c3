#include "link/raw_info_link.h"

#include "fields/field_keys.h"
#include "link/query_text.h"
#include "token/link_token.h"
#include "token/wipe.h"

namespace KbLink {
namespace {

// Fills in what the record lacks; a key that is present keeps its value, even an empty one.
void FillMissingFields(FieldMap& fields, const ProductProperty& product, const FieldMap& machineFields) {
    for (const auto& [key, value] : machineFields) {
        fields.try_emplace(key, value);
    }
    if (fields.find(KeyProductVersion) == fields.end()) {
        fields.emplace(KeyProductVersion, FormatProductVersion(product));
    }
    if (fields.find(KeyProductBuild) == fields.end()) {
        fields.emplace(KeyProductBuild, FormatDecimal(product.versionBuild));
    }
    fields.try_emplace(KeyProductText, product.productText);
    if (fields.find(KeyProductNumber) == fields.end()) {
        fields.emplace(KeyProductNumber, FormatDecimal(product.productNumber));
    }
    fields.try_emplace(KeyOrigin, "Log");
}

// The records of a stored record's link, in the order they are sent: every field,
// the captured codes unless a field of their key is there, and the log.
template <typename Visit>
void ForEachRawInfoLinkRecord(const RawInfo& info, Visit&& visit) {
    for (const auto& [key, value] : info.fields) {
        visit(key, RecordValue::Text(value));
    }
    if (info.fields.find(KeyErrorCodes) == info.fields.end()) {
        visit(KeyErrorCodes, RecordValue::Text(info.codes));
    }
    visit(KeyLogText, RecordValue::Units(info.log));
}

}  // namespace

void BuildLinkByRawInfo(RawInfo& info, std::string& link, const ProductProperty& product,
                        const FieldMap& machineFields) {
    // A failed call leaves no part of the query text behind in `link`, the
    // caller's own start included.
    try {
        FillMissingFields(info.fields, product, machineFields);
        const std::size_t queryLength =
            WriteRecords([&](auto&& visit) { ForEachRawInfoLinkRecord(info, visit); }, link, LinkStart::Kept);
        SealQueryText(link, queryLength);
    } catch (...) {
        WipeText(link);
        throw;
    }
}

}  // namespace KbLink
