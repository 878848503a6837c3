// The library's operations as a caller makes them, and the inputs the hardening
// tests pass: each call gets fresh output objects made from the inputs.
#ifndef KB_LINK_TESTS_HARDENING_CALLS_H
#define KB_LINK_TESTS_HARDENING_CALLS_H

#include <ostream>
#include <string>

#include "common/error.h"
#include "kb_link.h"

namespace KbLinkHardening {

struct Inputs {
    Common::Error error;
    KbLink::ProductProperty product;
    KbLink::RawInfo record;  // what the caller's RawInfo holds before the call
    std::string linkStart;   // what the caller's link holds before the call
};

// The caller's output objects.
struct Outputs {
    KbLink::RawInfo info;
    std::string link;
};

Outputs FreshOutputs(const Inputs& inputs);

bool SameOutputs(const Outputs& a, const Outputs& b);

using Operation = void (*)(const Inputs& inputs, Outputs& outputs);

struct NamedOperation {
    const char* name;
    Operation run;
    bool makesLink;  // writes `link`; the others leave it as the caller had it
};

// The three exported operations, then their forms inside the library with the
// fixed machine map.
extern const NamedOperation kOperations[6];

// Machine facts as a Windows host reports them.
const KbLink::FieldMap& FixedMachineFields();

struct InputsCase {
    const char* name;
    Inputs (*make)();
};

// "small": a two-record chain with narrow, wide and number parameters and a short
// log, every query text within the fixed encryption area. "beyond_area": a long
// description and a long log, so that the blob and the query texts outgrow their
// first buffers and the fixed area. "no_error": no error and an empty record.
extern const InputsCase kInputs[3];

// Test parameters print as their names.
inline void PrintTo(const NamedOperation& operation, std::ostream* out) { *out << operation.name; }
inline void PrintTo(const InputsCase& inputs, std::ostream* out) { *out << inputs.name; }

}  // namespace KbLinkHardening

#endif  // KB_LINK_TESTS_HARDENING_CALLS_H
