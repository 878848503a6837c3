#include "c_chain.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error_record.h"

namespace KbLinkC {
namespace {

// A text given as a pointer and a length: the pointer may be null only when
// the length is 0, and the text may not hold a zero, where the link would end it.
template <typename Unit>
bool IsSendableText(const Unit* units, std::size_t length) noexcept {
    if (units == nullptr) {
        return length == 0;
    }
    return std::find(units, units + length, Unit{0}) == units + length;
}

// The error interface hands the names over as one comma-separated list and
// skips the empty entries of it.
bool IsSendableName(const char* name) noexcept {
    return name != nullptr && name[0] != '\0' && std::strchr(name, ',') == nullptr;
}

// The kind as the host stored it. A C host may store any value of the enum's
// integer type there, and reading one outside the enumerators as the C++ enum is
// undefined, so its bytes are read as that integer and compared first.
using ParamKindNumber = std::underlying_type_t<kb_link_param_kind>;

ParamKindNumber KindNumberOf(const kb_link_param& param) noexcept {
    ParamKindNumber number;
    std::memcpy(&number, &param.kind, sizeof number);
    return number;
}

bool IsKnownKind(ParamKindNumber number) noexcept {
    return number == KB_LINK_PARAM_NARROW || number == KB_LINK_PARAM_WIDE || number == KB_LINK_PARAM_NUMBER;
}

bool IsValidParam(const kb_link_param& param) noexcept {
    const ParamKindNumber kind = KindNumberOf(param);
    if (!IsSendableName(param.name) || !IsKnownKind(kind)) {
        return false;
    }
    switch (static_cast<kb_link_param_kind>(kind)) {
        case KB_LINK_PARAM_NARROW:
            return IsSendableText(param.narrow, param.narrow_length);
        case KB_LINK_PARAM_WIDE:
            return IsSendableText(param.wide, param.wide_length);
        case KB_LINK_PARAM_NUMBER:
            return true;
    }
    return false;
}

// A record's getters find a parameter by name, so of two with the same name
// only the first would be sent, in both places.
bool HasRepeatedName(const kb_link_param* params, std::size_t count) {
    std::vector<std::string_view> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        names.emplace_back(params[i].name);
    }
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

bool IsValidRecord(const kb_link_error_record& record) {
    // Code 0 is the code of success: a chain would end there, or be no error at all.
    if (record.code == 0 || !IsSendableText(record.description, record.description_length)) {
        return false;
    }
    if (record.params == nullptr) {
        return record.param_count == 0;
    }
    const kb_link_param* const end = record.params + record.param_count;
    return std::all_of(record.params, end, IsValidParam) && !HasRepeatedName(record.params, record.param_count);
}

std::u16string WideText(const std::uint16_t* units, std::size_t length) {
    return units != nullptr ? std::u16string(units, units + length) : std::u16string();
}

Common::ErrorParam ToParam(const kb_link_param& param) {
    Common::ErrorParam result{param.name, {}};
    // Only valid parameters come here, so the kind is one of the enumerators.
    switch (static_cast<kb_link_param_kind>(KindNumberOf(param))) {
        case KB_LINK_PARAM_NARROW:
            result.value = param.narrow != nullptr ? std::string(param.narrow, param.narrow_length) : std::string();
            break;
        case KB_LINK_PARAM_WIDE:
            result.value = WideText(param.wide, param.wide_length);
            break;
        case KB_LINK_PARAM_NUMBER:
            result.value = param.number;
            break;
    }
    return result;
}

}  // namespace

bool IsValidProduct(const kb_link_product* product) noexcept {
    return product != nullptr && product->struct_size == sizeof(kb_link_product);
}

bool IsValidChain(const kb_link_error_record* chain, std::size_t count) {
    if (chain == nullptr) {
        return count == 0;
    }
    return std::all_of(chain, chain + count, IsValidRecord);
}

KbLink::ProductProperty ToProduct(const kb_link_product& product) {
    KbLink::ProductProperty result;
    result.versionMajor = product.version_major;
    result.versionMinor = product.version_minor;
    result.versionBuild = product.version_build;
    result.productText = product.product_text != nullptr ? product.product_text : "";
    result.productNumber = product.product_number;
    result.productExtraText = product.product_extra_text != nullptr ? product.product_extra_text : "";
    return result;
}

Common::Error ToError(const kb_link_error_record* chain, std::size_t count) {
    // Built from the tail, so that each record can take its cause when it is made.
    Common::Error error;
    for (std::size_t i = count; i-- > 0;) {
        const kb_link_error_record& record = chain[i];
        std::vector<Common::ErrorParam> params;
        params.reserve(record.param_count);
        for (std::size_t p = 0; p < record.param_count; ++p) {
            params.push_back(ToParam(record.params[p]));
        }
        error = Common::MakeError(record.code, WideText(record.description, record.description_length),
                                  std::move(params), error, record.extra);
    }
    return error;
}

}  // namespace KbLinkC
