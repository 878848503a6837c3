// A ready kind of error record for hosts, tests and tools: a code, a wide
// description, named parameters and an optional cause. Host-side code, built as
// the static library kb_link_common; the kb_link library neither contains nor
// needs it.
#ifndef KB_LINK_COMMON_ERROR_RECORD_H
#define KB_LINK_COMMON_ERROR_RECORD_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/error.h"

// MakeError takes a std::vector, which libstdc++'s debug mode lays out otherwise
// than the library kb_link_common is built with.
#if defined(_GLIBCXX_DEBUG)
#  error "kb_link_common: _GLIBCXX_DEBUG changes the layout of the std::vector MakeError takes, and the library is built without it; compile this file without _GLIBCXX_DEBUG (_GLIBCXX_ASSERTIONS is compatible)"
#endif

namespace Common {

// One named parameter: narrow text, wide text or a 64-bit integer.
struct ErrorParam {
    std::string name;
    std::variant<std::string, std::u16string, std::int64_t> value;
};

// Makes a record with count 1 and returns the handle that owns it. The record keeps
// the parameters in the order given, and its GetParamNames joins their names with
// commas. It takes its own reference to `cause`'s head; `extra` is kept as it is.
//
// Of two parameters with the same name the getters find the first. They find a
// name in constant time, however many parameters the record has. A name holding a
// comma is stored as given, so GetParamNames then reads as two names.
Error MakeError(std::uint32_t code, std::u16string text, std::vector<ErrorParam> params = {},
                const Error& cause = SuccessError, std::uint64_t extra = 0);

}  // namespace Common

#endif  // KB_LINK_COMMON_ERROR_RECORD_H
