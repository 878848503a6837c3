#include "link/raw_info_link.h"

#include "fields/field_keys.h"
#include "link/query_text.h"
#include "token/link_token.h"
#include "token/wipe.h"

namespace KbLink {
namespace {

// Fills in what the record lacks; a key that is present keeps its value, even
// an empty one. Where `inserted` is given, it collects the entries added.
void FillMissingFields(FieldMap& fields, const ProductView& product, const FieldMap& machineFields,
                       std::vector<FieldMap::iterator>* inserted) {
    // Room for every entry that will be added, made before the first is: a
    // failure to note one would leave it in the record for good.
    if (inserted != nullptr) {
        std::size_t missing = 0;
        for (const auto& entry : machineFields) {
            missing += fields.count(entry.first) == 0 ? 1 : 0;
        }
        for (const FieldKey key : {KeyProductVersion, KeyProductBuild, KeyProductText, KeyProductNumber, KeyOrigin}) {
            missing += fields.count(key) == 0 && machineFields.count(key) == 0 ? 1 : 0;
        }
        inserted->reserve(inserted->size() + missing);
    }
    const auto note = [inserted](std::pair<FieldMap::iterator, bool> result) {
        if (inserted != nullptr && result.second) {
            inserted->push_back(result.first);
        }
    };
    for (const auto& [key, value] : machineFields) {
        note(fields.try_emplace(key, value));
    }
    if (fields.find(KeyProductVersion) == fields.end()) {
        note(fields.emplace(KeyProductVersion, FormatProductVersion(product)));
    }
    if (fields.find(KeyProductBuild) == fields.end()) {
        note(fields.emplace(KeyProductBuild, FormatDecimal(product.versionBuild)));
    }
    note(fields.try_emplace(KeyProductText, product.productText));
    if (fields.find(KeyProductNumber) == fields.end()) {
        note(fields.emplace(KeyProductNumber, FormatDecimal(product.productNumber)));
    }
    note(fields.try_emplace(KeyOrigin, "Log"));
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

void BuildLinkByRawInfo(RawInfo& info, std::string& link, const ProductView& product,
                        const FieldMap& machineFields, std::vector<FieldMap::iterator>* inserted) {
    // A failed call leaves no part of the query text behind in `link`, the
    // caller's own start included.
    try {
        FillMissingFields(info.fields, product, machineFields, inserted);
        const std::size_t queryLength =
            WriteRecords([&](auto&& visit) { ForEachRawInfoLinkRecord(info, visit); }, link, LinkStart::Kept);
        SealQueryText(link, queryLength);
    } catch (...) {
        WipeText(link);
        throw;
    }
}

}  // namespace KbLink
