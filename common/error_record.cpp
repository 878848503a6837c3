#include "common/error_record.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

namespace Common {
namespace {

// A record of at least this many parameters finds them through an index; a
// shorter one is searched in order, which costs no allocation.
constexpr std::size_t kIndexedFrom = 9;

// Where each name's first parameter lies: an open-addressing table of positions
// plus one (0 is an empty slot), at most half full. Positions rather than
// pointers, so that a copy of the record may copy the table as it is.
using ParamIndex = std::vector<std::uint32_t>;

struct ParamRecord : ErrorNode {
    std::u16string text;
    std::vector<ErrorParam> params;
    std::string names;  // the names joined with commas, as GetParamNames hands them out
    ParamIndex index;   // empty for a short record
};

const ParamRecord& AsRecord(const ErrorNode* node) { return *static_cast<const ParamRecord*>(node); }

std::size_t SlotOf(std::string_view name, std::size_t slots) { return std::hash<std::string_view>{}(name) & (slots - 1); }

// A name as the getters compare it: up to its first zero, as a C string.
std::string_view NameOf(const ErrorParam& param) { return param.name.c_str(); }

// The slot that holds `name`, or the empty slot where it would go.
std::size_t FindSlot(const ParamIndex& index, const std::vector<ErrorParam>& params, std::string_view name) {
    std::size_t slot = SlotOf(name, index.size());
    while (index[slot] != 0 && NameOf(params[index[slot] - 1]) != name) {
        slot = (slot + 1) & (index.size() - 1);
    }
    return slot;
}

// The getters are asked once or more for every name of the list, so a linear
// search for each would cost time in the square of the count.
ParamIndex IndexOf(const std::vector<ErrorParam>& params) {
    if (params.size() < kIndexedFrom || params.size() >= std::numeric_limits<std::uint32_t>::max() / 4) {
        return {};
    }
    std::size_t slots = 1;
    while (slots < 2 * params.size()) {
        slots *= 2;
    }
    ParamIndex index(slots, 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::size_t slot = FindSlot(index, params, NameOf(params[i]));
        // Of two parameters with the same name the first is found.
        if (index[slot] == 0) {
            index[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }
    return index;
}

const ErrorParam* FindParam(const ErrorNode* node, const char* name) {
    const ParamRecord& record = AsRecord(node);
    if (!record.index.empty()) {
        const std::uint32_t position = record.index[FindSlot(record.index, record.params, name)];
        return position != 0 ? &record.params[position - 1] : nullptr;
    }
    for (const ErrorParam& param : record.params) {
        if (std::strcmp(param.name.c_str(), name) == 0) {
            return &param;
        }
    }
    return nullptr;
}

void Destroy(ErrorNode* node) { delete static_cast<ParamRecord*>(node); }

ErrorNode* Clone(const ErrorNode* node) {
    auto copy = std::make_unique<ParamRecord>(AsRecord(node));
    copy->refCount = 1;
    copy->cause = nullptr;
    return copy.release();
}

void GetText(std::u16string& text, const ErrorNode* node) { text = AsRecord(node).text; }

std::int64_t GetIntParam(const ErrorNode* node, const char* name) {
    const ErrorParam* param = FindParam(node, name);
    const auto* value = param != nullptr ? std::get_if<std::int64_t>(&param->value) : nullptr;
    return value != nullptr ? *value : 0;
}

const char* GetAnsiParam(const ErrorNode* node, const char* name) {
    const ErrorParam* param = FindParam(node, name);
    const auto* value = param != nullptr ? std::get_if<std::string>(&param->value) : nullptr;
    return value != nullptr ? value->c_str() : nullptr;
}

const char16_t* GetWideParam(const ErrorNode* node, const char* name) {
    const ErrorParam* param = FindParam(node, name);
    const auto* value = param != nullptr ? std::get_if<std::u16string>(&param->value) : nullptr;
    return value != nullptr ? value->c_str() : nullptr;
}

const char* GetParamNames(const ErrorNode* node) { return AsRecord(node).names.c_str(); }

constexpr ErrorOps kParamRecordOps{Destroy, Clone, GetText, GetIntParam, GetAnsiParam, GetWideParam, GetParamNames};

std::string JoinNames(const std::vector<ErrorParam>& params) {
    std::string names;
    for (const ErrorParam& param : params) {
        if (&param != &params.front()) {
            names += ',';
        }
        names += param.name;
    }
    return names;
}

}  // namespace

Error MakeError(std::uint32_t code, std::u16string text, std::vector<ErrorParam> params, const Error& cause,
                std::uint64_t extra) {
    auto record = std::make_unique<ParamRecord>();
    record->refCount = 1;
    record->code = code;
    record->ops = &kParamRecordOps;
    record->extra = extra;
    record->names = JoinNames(params);
    record->index = IndexOf(params);
    record->text = std::move(text);
    record->params = std::move(params);
    // The cause is taken last, once nothing can throw any more.
    record->cause = cause.Head();
    if (record->cause != nullptr) {
        detail::AddRef(record->cause);
    }
    return Error(record.release());
}

}  // namespace Common
