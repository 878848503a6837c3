#include "raw_info_json.h"

#include <optional>

#include "document_reading.h"
#include "format_error.h"

namespace KbLinkRecord {
namespace {

// A field key as a member name: decimal without leading zeros, so that each key
// has exactly one name.
std::optional<KbLink::FieldKey> ParseFieldKey(const std::string& name) {
    if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<KbLink::FieldKey>(value);
}

KbLink::FieldMap FieldsFromJson(const Json& fields) {
    if (!fields.is_object()) {
        throw FormatError("fields: expected an object");
    }
    KbLink::FieldMap map;
    for (const auto& item : fields.items()) {
        const std::optional<KbLink::FieldKey> key = ParseFieldKey(item.key());
        if (!key) {
            throw FormatError("fields." + item.key() + ": a key is a decimal number from 0 to 4294967295");
        }
        map[*key] = NarrowFromJson(item.value(), "fields." + item.key());
    }
    return map;
}

std::vector<KbLink::ErrorEntry> ErrorsFromJson(const Json& errors) {
    if (!errors.is_array()) {
        throw FormatError("errors: expected an array");
    }
    std::vector<KbLink::ErrorEntry> entries;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        const std::string where = "errors." + std::to_string(i);
        CheckMembers(errors[i], {"code", "extra"}, where);
        KbLink::ErrorEntry entry;
        if (const Json* code = FindMember(errors[i], "code", where)) {
            entry.code = static_cast<std::uint32_t>(UnsignedFromJson(*code, 0xFFFFFFFFu, where + ".code"));
        }
        if (const Json* extra = FindMember(errors[i], "extra", where)) {
            entry.extra = UnsignedFromJson(*extra, UINT64_MAX, where + ".extra");
        }
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace

Json RawInfoToJson(const KbLink::RawInfo& info) {
    Json fields = Json::object();
    for (const auto& [key, value] : info.fields) {
        fields[std::to_string(key)] = NarrowToJson(value);
    }
    Json errors = Json::array();
    for (const KbLink::ErrorEntry& entry : info.errors) {
        errors.push_back(Json{{"code", HexToJson(entry.code, 8)}, {"extra", HexToJson(entry.extra, 16)}});
    }
    return Json{{"format", RawInfoFormatName},
                {"version", RawInfoFormatVersion},
                {"fields", fields},
                {"errors", errors},
                {"codes", NarrowToJson(info.codes)},
                {"log", WideToJson(info.log)}};
}

KbLink::RawInfo RawInfoFromJson(const Json& document) {
    CheckMembers(document, {"format", "version", "fields", "errors", "codes", "log"}, "");
    CheckDocumentHeader(document, RawInfoFormatName, RawInfoFormatVersion);
    KbLink::RawInfo info;
    if (const Json* fields = FindMember(document, "fields", "")) {
        info.fields = FieldsFromJson(*fields);
    }
    if (const Json* errors = FindMember(document, "errors", "")) {
        info.errors = ErrorsFromJson(*errors);
    }
    if (const Json* codes = FindMember(document, "codes", "")) {
        info.codes = NarrowFromJson(*codes, "codes");
    }
    if (const Json* log = FindMember(document, "log", "")) {
        info.log = WideFromJson(*log, "log");
    }
    return info;
}

std::string WriteRawInfo(const KbLink::RawInfo& info) { return RawInfoToJson(info).dump(2) + "\n"; }

KbLink::RawInfo ReadRawInfo(std::string_view text) { return RawInfoFromJson(ParseDocument(text)); }

}  // namespace KbLinkRecord
