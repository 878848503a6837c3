#include "lifecycle/library_state.h"

#include "link/machine_fields.h"
#include "machine/machine_fields.h"

namespace KbLink {
namespace {

// Built by the library's static construction, so before any exported operation
// can run, and destroyed by its teardown on an explicit unload. At process exit
// the Windows entry point skips the teardown; on Linux it runs with the other
// static objects' destructors, while the library's code is still mapped.
const FieldMap gMachineFields = BuildMachineFieldsAtLoad(Platform::System, LoadRandomState());

}  // namespace

FieldMap BuildMachineFieldsAtLoad(const Platform::Services& (*platform)(), RandomState& random) noexcept {
    try {
        return CollectMachineFields(platform(), random);
    } catch (...) {
        return {};
    }
}

const FieldMap& MachineFields() { return gMachineFields; }

}  // namespace KbLink
