// Read access to the machine facts gathered once when the library is loaded.
#ifndef KB_LINK_LINK_MACHINE_FIELDS_H
#define KB_LINK_LINK_MACHINE_FIELDS_H

#include "kb_link.h"

namespace KbLink {

// The process-wide machine facts; read-only once the library is loaded.
const FieldMap& MachineFields();

}  // namespace KbLink

#endif  // KB_LINK_LINK_MACHINE_FIELDS_H
