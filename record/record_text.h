// The stored record as the versioned JSON document of the record format
// (docs/rawinfo-format.md), written and read without building a JSON document
// tree. The tree of the JSON library allocates inside its destructors, so a
// failed allocation there would end the process rather than reach the C
// function's handler; here every allocation failure is an ordinary
// std::bad_alloc, and everything taken so far is released on the way out.
#ifndef KB_LINK_C_INTERFACE_RECORD_TEXT_H
#define KB_LINK_C_INTERFACE_RECORD_TEXT_H

#include <exception>
#include <string>
#include <string_view>

#include "kb_link.h"

namespace KbLinkC {

// A text that is not a version-1 record.
class BadRecord : public std::exception {
public:
    const char* what() const noexcept override { return "not a stored record"; }
};

// The document as the record JSON code writes it, byte for byte: indented by
// two spaces, members in the documented order, a final line break.
std::string WriteRecord(const KbLink::RawInfo& info);

// Reads what the record JSON code reads and refuses what it refuses. Throws
// BadRecord.
KbLink::RawInfo ReadRecord(std::string_view text);

}  // namespace KbLinkC

#endif  // KB_LINK_C_INTERFACE_RECORD_TEXT_H
