// The error blob: the binary description of a whole error chain, sent under key 11.
//
// Layout, integers little-endian, texts zero-terminated: the format byte 0x01, then
// one record per node from the head along `cause` to the end of the chain. A record
// is the code (4 bytes), `extra` (8 bytes), the description in UTF-8, the named
// parameters, and an empty name ending them. A parameter is its name, a tag and its
// value: "A" narrow text as it is, "W" wide text in UTF-8, "N" a 64-bit integer.
// The head record also names the library's own file as the wide parameter "$module",
// unless it has a parameter of that name itself.
#ifndef KB_LINK_ERROR_ERROR_BLOB_H
#define KB_LINK_ERROR_ERROR_BLOB_H

#include <string>
#include <string_view>

#include "common/error.h"
#include "error/byte_buffer.h"

namespace KbLink {

inline constexpr std::uint8_t ErrorBlobFormat = 0x01;

// The room the writer reserves at first for a chain of three records or more,
// and never more than that for a shorter one.
inline constexpr std::uint32_t TypicalErrorBlobBytes = 512;

// Where the blob writer finds the path of the library's own file; empty when it
// cannot be read. A view, so that a path gathered once is not copied for every
// blob; it must outlive the call that reads it.
using ModulePathSource = std::u16string_view (*)();

// Writes the blob of the whole chain, records with code 0 included. Only reads the
// records: it takes no references, the caller's handle keeping the chain alive.
// The path source is called only when the head needs the module parameter.
// Exceptions from the record's operations and std::bad_alloc pass through, the
// buffer and the temporary texts being freed on the way.
// `blob` is where it starts: an empty buffer, perhaps in room of the caller's
// (TypicalErrorBlobBytes hold a typical chain's blob without an allocation).
ByteBuffer SerializeError(const Common::Error& error, ModulePathSource modulePath, ByteBuffer blob = ByteBuffer());

// The blob the key-11 record carries: empty when no error is present (the head's
// code is 0), else SerializeError. The link writes it straight into its text;
// EncodeErrorBlob gives it as a value.
ByteBuffer ErrorBlobOf(const Common::Error& error, ModulePathSource modulePath, ByteBuffer blob = ByteBuffer());

// The key-11 value: ErrorBlobOf in URL-safe base64, empty text when no error is
// present. For the tests: only kb_link_internal defines it.
std::string EncodeErrorBlob(const Common::Error& error, ModulePathSource modulePath);

}  // namespace KbLink

#endif  // KB_LINK_ERROR_ERROR_BLOB_H
