// A kind of error record for tests: its name list is taken as given, values that are
// not listed make both text getters return null, and one chosen operation can throw.
#ifndef KB_LINK_TESTS_SUPPORT_FAKE_ERROR_H
#define KB_LINK_TESTS_SUPPORT_FAKE_ERROR_H

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/error.h"

namespace KbLinkTest {

enum class FailingOp { None, GetText, GetParamNames, GetAnsiParam, GetWideParam, GetIntParam };

// What a failing operation throws.
struct HostFailure : std::runtime_error {
    HostFailure() : std::runtime_error("host operation failed") {}
};

using FakeValue = std::variant<std::string, std::u16string, std::int64_t>;

struct FakeContent {
    std::uint32_t code = 0;
    std::uint64_t extra = 0;
    std::u16string text;
    std::string names;                        // exactly what GetParamNames returns
    std::map<std::string, FakeValue> values;  // a name not here reads as the number 0
    FailingOp failIn = FailingOp::None;
};

namespace detail {

struct FakeRecord : Common::ErrorNode {
    FakeContent content;
    int* destroyed = nullptr;
};

inline const FakeContent& ContentOf(const Common::ErrorNode* node, FailingOp op) {
    const FakeContent& content = static_cast<const FakeRecord*>(node)->content;
    if (content.failIn == op) {
        throw HostFailure();
    }
    return content;
}

template <typename T>
const T* ValueOf(const Common::ErrorNode* node, const char* name, FailingOp op) {
    const FakeContent& content = ContentOf(node, op);
    const auto found = content.values.find(name);
    return found != content.values.end() ? std::get_if<T>(&found->second) : nullptr;
}

inline void FakeDestroy(Common::ErrorNode* node) {
    auto* record = static_cast<FakeRecord*>(node);
    if (record->destroyed != nullptr) {
        ++*record->destroyed;
    }
    delete record;
}

inline Common::ErrorNode* FakeClone(const Common::ErrorNode* node) {
    auto copy = std::make_unique<FakeRecord>(*static_cast<const FakeRecord*>(node));
    copy->refCount = 1;
    copy->cause = nullptr;
    return copy.release();
}

inline void FakeGetText(std::u16string& text, const Common::ErrorNode* node) {
    text = ContentOf(node, FailingOp::GetText).text;
}

inline std::int64_t FakeGetIntParam(const Common::ErrorNode* node, const char* name) {
    const auto* value = ValueOf<std::int64_t>(node, name, FailingOp::GetIntParam);
    return value != nullptr ? *value : 0;
}

inline const char* FakeGetAnsiParam(const Common::ErrorNode* node, const char* name) {
    const auto* value = ValueOf<std::string>(node, name, FailingOp::GetAnsiParam);
    return value != nullptr ? value->c_str() : nullptr;
}

inline const char16_t* FakeGetWideParam(const Common::ErrorNode* node, const char* name) {
    const auto* value = ValueOf<std::u16string>(node, name, FailingOp::GetWideParam);
    return value != nullptr ? value->c_str() : nullptr;
}

inline const char* FakeGetParamNames(const Common::ErrorNode* node) {
    return ContentOf(node, FailingOp::GetParamNames).names.c_str();
}

inline constexpr Common::ErrorOps kFakeOps{FakeDestroy,      FakeClone,        FakeGetText,      FakeGetIntParam,
                                           FakeGetAnsiParam, FakeGetWideParam, FakeGetParamNames};

}  // namespace detail

// A record with count 1 holding its own reference to `cause`'s head. Each destroyed
// record adds one to `*destroyed` when given.
inline Common::Error MakeFakeError(FakeContent content, const Common::Error& cause = Common::SuccessError,
                                   int* destroyed = nullptr) {
    auto record = std::make_unique<detail::FakeRecord>();
    record->refCount = 1;
    record->code = content.code;
    record->extra = content.extra;
    record->ops = &detail::kFakeOps;
    record->content = std::move(content);
    record->destroyed = destroyed;
    record->cause = Common::Error(cause).Detach();
    return Common::Error(record.release());
}

// A record with only a code: no text and no parameters.
inline Common::Error MakeFakeError(std::uint32_t code, const Common::Error& cause = Common::SuccessError,
                                   int* destroyed = nullptr) {
    FakeContent content;
    content.code = code;
    return MakeFakeError(std::move(content), cause, destroyed);
}

// The count of every record of the chain, head first. Read without synchronisation,
// so only where no other thread holds a handle.
inline std::vector<std::int32_t> ChainCounts(const Common::Error& error) {
    std::vector<std::int32_t> counts;
    for (const Common::ErrorNode* node = error.Head(); node != nullptr; node = node->cause) {
        counts.push_back(node->refCount);
    }
    return counts;
}

}  // namespace KbLinkTest

#endif  // KB_LINK_TESTS_SUPPORT_FAKE_ERROR_H
