#include "link/machine_fields.h"

namespace KbLink {

// Filled when the machine facts are gathered at load; until then the link
// operations simply find nothing to add.
const FieldMap& MachineFields() {
    static const FieldMap fields;
    return fields;
}

}  // namespace KbLink
