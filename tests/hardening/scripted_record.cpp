/*
 * Builds error records whose answers come from a prepared content and whose calls can be made to
 * throw. MakeScriptedError fills a record and points it at the shared operation table; the getters
 * in that table then go through ContentFor, which reports the call to the plan before any content
 * is read. Records may share one plan and one destruction counter, held as plain pointers, so both
 * must outlive the records.
 */
#include "scripted_record.h"

#include <memory>
#include <utility>

namespace KbLinkHardening {
namespace {

struct ScriptedRecord : Common::ErrorNode {
    ScriptedContent content;
    ThrowPlan* plan = nullptr;
    long* destroyed = nullptr;
};

const ScriptedRecord& AsRecord(const Common::ErrorNode* node) { return *static_cast<const ScriptedRecord*>(node); }

const ScriptedContent& ContentFor(const Common::ErrorNode* node, HostOp op) {
    const ScriptedRecord& record = AsRecord(node);
    if (record.plan != nullptr) {
        record.plan->Tick(op);
    }
    return record.content;
}

// The call is counted even when the name is unknown. `name` must not be null, because the lookup
// builds a std::string from it.
const ScriptedValue* ValueFor(const Common::ErrorNode* node, const char* name, HostOp op) {
    const ScriptedContent& content = ContentFor(node, op);
    const auto found = content.values.find(name);
    return found != content.values.end() ? &found->second : nullptr;
}

void Destroy(Common::ErrorNode* node) {
    auto* record = static_cast<ScriptedRecord*>(node);
    if (record->destroyed != nullptr) {
        ++*record->destroyed;
    }
    delete record;
}

Common::ErrorNode* Clone(const Common::ErrorNode* node) {
    auto copy = std::make_unique<ScriptedRecord>(AsRecord(node));
    copy->refCount = 1;
    // The member-wise copy also took the cause pointer, for which the clone holds no reference.
    // The plan and the counter stay shared, so destroying a clone counts too.
    copy->cause = nullptr;
    return copy.release();
}

void GetText(std::u16string& text, const Common::ErrorNode* node) { text = ContentFor(node, HostOp::GetText).text; }

std::int64_t GetIntParam(const Common::ErrorNode* node, const char* name) {
    const ScriptedValue* value = ValueFor(node, name, HostOp::GetIntParam);
    return value != nullptr ? value->number : 0;
}

const char* GetAnsiParam(const Common::ErrorNode* node, const char* name) {
    const ScriptedValue* value = ValueFor(node, name, HostOp::GetAnsiParam);
    // The pointer is into the record's own map. An empty string gives a non-null pointer; only an
    // absent one gives null.
    return value != nullptr && value->narrow ? value->narrow->c_str() : nullptr;
}

const char16_t* GetWideParam(const Common::ErrorNode* node, const char* name) {
    const ScriptedValue* value = ValueFor(node, name, HostOp::GetWideParam);
    return value != nullptr && value->wide ? value->wide->c_str() : nullptr;
}

const char* GetParamNames(const Common::ErrorNode* node) { return ContentFor(node, HostOp::GetParamNames).names.c_str(); }

constexpr Common::ErrorOps kScriptedOps{Destroy, Clone, GetText, GetIntParam, GetAnsiParam, GetWideParam, GetParamNames};

}  // namespace

const char* HostOpName(HostOp op) {
    switch (op) {
        case HostOp::GetText: return "GetText";
        case HostOp::GetParamNames: return "GetParamNames";
        case HostOp::GetAnsiParam: return "GetAnsiParam";
        case HostOp::GetWideParam: return "GetWideParam";
        case HostOp::GetIntParam: return "GetIntParam";
    }
    return "?";
}

void ThrowPlan::Tick(HostOp called) {
    // Other operations leave `calls` alone. With throwAt 2, the first call passes, the second
    // throws and the third passes again.
    if (called == op && ++calls == throwAt) {
        threw = true;
        throw HostThrow();
    }
}

Common::Error MakeScriptedError(ScriptedContent content, const Common::Error& cause, ThrowPlan* plan, long* destroyed) {
    auto record = std::make_unique<ScriptedRecord>();
    record->refCount = 1;
    record->code = content.code;
    record->extra = content.extra;
    record->ops = &kScriptedOps;
    record->content = std::move(content);
    record->plan = plan;
    record->destroyed = destroyed;
    // The temporary copy takes a reference and Detach hands it to the record, so the caller's
    // handle keeps its own.
    record->cause = Common::Error(cause).Detach();
    return Common::Error(record.release());
}

}  // namespace KbLinkHardening
