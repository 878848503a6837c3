// The host application's error type, as the library reads it.
//
// An error is a chain of records, head first, linked through `cause`. Records are
// shared by reference counts; everything else about a record is reached through its
// table of operations, so any host can bring its own kinds of record. The layout of
// ErrorNode and the order of the slots in ErrorOps are part of the interface
// between host and library and must not change.
//
// Copying and releasing a handle work from this header alone.
#ifndef KB_LINK_COMMON_ERROR_H
#define KB_LINK_COMMON_ERROR_H

#include "common/host_checks.h"  // first: it speaks before any other error

#include <cstddef>
#include <cstdint>
#include <string>

namespace Common {

struct ErrorNode;

// The operations of one kind of record, slots in this order.
struct ErrorOps {
    // Frees the node itself. Its cause is released by the handle, not here.
    void (*Destroy)(ErrorNode* node);
    // A copy with count 1 and no cause.
    ErrorNode* (*Clone)(const ErrorNode* node);
    // The description, replacing `text`.
    void (*GetText)(std::u16string& text, const ErrorNode* node);
    // The named parameter as a 64-bit integer.
    std::int64_t (*GetIntParam)(const ErrorNode* node, const char* name);
    // The named parameter as zero-terminated narrow text, or null if it is not narrow text.
    const char* (*GetAnsiParam)(const ErrorNode* node, const char* name);
    // The named parameter as zero-terminated wide text, or null if it is not wide text.
    const char16_t* (*GetWideParam)(const ErrorNode* node, const char* name);
    // The parameter names separated by commas, empty if none; never null.
    const char* (*GetParamNames)(const ErrorNode* node);
};

// One record. A kind of record puts its own payload after these fields.
struct ErrorNode {
    std::int32_t refCount;  // changed only atomically, through the functions below
    std::uint32_t code;
    ErrorNode* cause;       // null, or one reference owned by this record
    const ErrorOps* ops;
    std::uint64_t extra;    // the host's companion value, never interpreted
};

// The layout above as every host and the library compile it, checked wherever
// this header is compiled: a host built with other packing or alignment
// settings fails to build rather than hand the library records it misreads.
// The offsets hold for 32-bit and 64-bit targets alike.
static_assert(offsetof(ErrorNode, refCount) == 0, "ErrorNode::refCount must come first");
static_assert(offsetof(ErrorNode, code) == 4, "ErrorNode::code must follow refCount");
static_assert(offsetof(ErrorNode, cause) == 8, "ErrorNode::cause must follow code");
static_assert(offsetof(ErrorNode, ops) == 8 + sizeof(void*), "ErrorNode::ops must follow cause");
static_assert(offsetof(ErrorNode, extra) == 8 + 2 * sizeof(void*), "ErrorNode::extra must follow ops");
static_assert(sizeof(ErrorNode) == 16 + 2 * sizeof(void*), "ErrorNode must have no members beyond these");
static_assert(offsetof(ErrorOps, Destroy) == 0, "ErrorOps::Destroy must be the first slot");
static_assert(offsetof(ErrorOps, Clone) == 1 * sizeof(void (*)()), "ErrorOps::Clone must be the second slot");
static_assert(offsetof(ErrorOps, GetText) == 2 * sizeof(void (*)()), "ErrorOps::GetText must be the third slot");
static_assert(offsetof(ErrorOps, GetIntParam) == 3 * sizeof(void (*)()), "ErrorOps::GetIntParam must be the fourth slot");
static_assert(offsetof(ErrorOps, GetAnsiParam) == 4 * sizeof(void (*)()), "ErrorOps::GetAnsiParam must be the fifth slot");
static_assert(offsetof(ErrorOps, GetWideParam) == 5 * sizeof(void (*)()), "ErrorOps::GetWideParam must be the sixth slot");
static_assert(offsetof(ErrorOps, GetParamNames) == 6 * sizeof(void (*)()),
              "ErrorOps::GetParamNames must be the seventh slot");
static_assert(sizeof(ErrorOps) == 7 * sizeof(void (*)()), "ErrorOps must have no slots beyond these");

namespace detail {

#if defined(__GNUC__) || defined(__clang__)
// A new reference needs no ordering: whoever hands the node over already made it
// visible. The last release must see every write made through other references
// before the node is destroyed, hence acquire and release on the decrement.
inline void AddRef(ErrorNode* node) noexcept { __atomic_add_fetch(&node->refCount, 1, __ATOMIC_RELAXED); }
inline bool DropRef(ErrorNode* node) noexcept {
    return __atomic_sub_fetch(&node->refCount, 1, __ATOMIC_ACQ_REL) == 0;
}
#else
#  error "Common::Error needs the GCC or Clang atomic builtins"
#endif

// Releases one reference to `node` and, each time a count reaches zero, one to its
// cause. A loop rather than recursion, so that a long chain cannot exhaust the stack.
inline void ReleaseChain(ErrorNode* node) noexcept {
    while (node != nullptr && DropRef(node)) {
        ErrorNode* const cause = node->cause;
        node->ops->Destroy(node);
        node = cause;
    }
}

}  // namespace detail

// A handle to the head record of an error; a null head means no error.
class Error {
public:
    constexpr Error() noexcept = default;

    // Adopts one reference to `head`, which may be null.
    explicit Error(ErrorNode* head) noexcept : head_(head) {}

    Error(const Error& other) noexcept : head_(other.head_) {
        if (head_ != nullptr) {
            detail::AddRef(head_);
        }
    }
    Error(Error&& other) noexcept : head_(other.head_) { other.head_ = nullptr; }

    Error& operator=(const Error& other) noexcept {
        Error copy(other);
        Swap(copy);
        return *this;
    }
    Error& operator=(Error&& other) noexcept {
        Error moved(static_cast<Error&&>(other));
        Swap(moved);
        return *this;
    }

    ~Error() { detail::ReleaseChain(head_); }

    void Swap(Error& other) noexcept {
        ErrorNode* const head = head_;
        head_ = other.head_;
        other.head_ = head;
    }

    // The head's code, or 0 when there is no head.
    std::uint32_t Code() const noexcept { return head_ != nullptr ? head_->code : 0; }

    // Whether this is an error at all: its code differs from SuccessError's.
    bool IsPresent() const noexcept;

    // A handle to the head's cause, or a null handle.
    Error Cause() const noexcept {
        ErrorNode* const cause = head_ != nullptr ? head_->cause : nullptr;
        if (cause != nullptr) {
            detail::AddRef(cause);
        }
        return Error(cause);
    }

    // The head record, still owned by this handle; null when there is none.
    ErrorNode* Head() const noexcept { return head_; }

    // Gives up this handle's reference without releasing it and returns the head.
    ErrorNode* Detach() noexcept {
        ErrorNode* const head = head_;
        head_ = nullptr;
        return head;
    }

private:
    ErrorNode* head_ = nullptr;
};

// A handle crosses the interface by reference, so it is exactly its head pointer.
static_assert(sizeof(Error) == sizeof(ErrorNode*), "Error must hold its head pointer and nothing else");

// The process-wide handle for "no error". Its head is null, so it is constant
// initialised and usable before any other static object is constructed.
inline const Error SuccessError{};

inline bool Error::IsPresent() const noexcept { return Code() != SuccessError.Code(); }

}  // namespace Common

#endif  // KB_LINK_COMMON_ERROR_H
