#include "link/raw_info_link.h"

#include <algorithm>
#include <cstdint>

#include "fields/field_keys.h"
#include "link/query_text.h"
#include "token/base64url.h"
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

// The log travels as the base64url text of its UTF-16LE bytes.
std::size_t LogValueLength(const std::u16string& log) { return Base64UrlLength(2 * log.size()); }

// Writes the units as little-endian bytes through a small buffer, so the record
// costs no allocation. The chunk holds a multiple of three bytes, so encoding it
// piece by piece gives the same text as encoding the whole at once.
void AppendLogRecord(const std::u16string& log, std::string& link) {
    constexpr std::size_t kChunkUnits = 384;  // 768 bytes
    std::uint8_t chunk[2 * kChunkUnits];

    OpenField(KeyLogText, link);
    for (std::size_t start = 0; start < log.size(); start += kChunkUnits) {
        const std::size_t units = std::min(kChunkUnits, log.size() - start);
        for (std::size_t i = 0; i < units; ++i) {
            const char16_t unit = log[start + i];
            chunk[2 * i] = static_cast<std::uint8_t>(unit & 0xFF);
            chunk[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
        }
        AppendBase64Url(chunk, 2 * units, link);
    }
    CloseField(link);
}

std::size_t QueryTextLength(const RawInfo& info, std::size_t startLength) {
    std::size_t length = startLength;
    for (const auto& [key, value] : info.fields) {
        length += FieldLength(key, value.size());
    }
    if (info.fields.find(KeyErrorCodes) == info.fields.end()) {
        length += FieldLength(KeyErrorCodes, info.codes.size());
    }
    length += FieldLength(KeyLogText, LogValueLength(info.log));
    return length;
}

}  // namespace

void BuildLinkByRawInfo(RawInfo& info, std::string& link, const ProductProperty& product,
                        const FieldMap& machineFields) {
    // A failed call leaves no part of the query text behind in `link`, the
    // caller's own start included.
    try {
        FillMissingFields(info.fields, product, machineFields);
        ReserveForLink(link, QueryTextLength(info, link.size()));
        for (const auto& [key, value] : info.fields) {
            AppendField(key, value, link);
        }
        if (info.fields.find(KeyErrorCodes) == info.fields.end()) {
            AppendField(KeyErrorCodes, info.codes, link);
        }
        if (!info.log.empty()) {
            AppendLogRecord(info.log, link);
        }
        SealLink(link);
    } catch (...) {
        WipeText(link);
        throw;
    }
}

}  // namespace KbLink
