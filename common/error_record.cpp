#include "common/error_record.h"

#include <cstring>
#include <memory>
#include <utility>

namespace Common {
namespace {

struct ParamRecord : ErrorNode {
    std::u16string text;
    std::vector<ErrorParam> params;
    std::string names;  // the names joined with commas, as GetParamNames hands them out
};

const ParamRecord& AsRecord(const ErrorNode* node) { return *static_cast<const ParamRecord*>(node); }

const ErrorParam* FindParam(const ErrorNode* node, const char* name) {
    for (const ErrorParam& param : AsRecord(node).params) {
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
