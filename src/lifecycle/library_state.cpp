#include "lifecycle/library_state.h"

#include <memory>
#include <new>

#include "machine/machine_fields.h"
#include "machine/random.h"

namespace KbLink {
namespace {

// The map lives in storage of its own rather than in a static object, so no
// static destructor ever runs for it: a call made at any point of the process's
// exit (a host's static destructor or exit handler, a thread still running) finds
// the map as it was during main. The entry point destroys it on an explicit
// unload only, through TearDownLoadState.
alignas(FieldMap) unsigned char gMachineFieldsStorage[sizeof(FieldMap)];

// Built by the library's static construction, so before any exported operation
// can run.
FieldMap* gMachineFields = new (gMachineFieldsStorage) FieldMap(CollectMachineFieldsAtLoad(Platform::System));

}  // namespace

FieldMap CollectMachineFieldsAtLoad(const Platform::Services& (*platform)()) noexcept {
    try {
        const Platform::Services& services = platform();
        RandomSource random(services);
        return CollectMachineFields(services, random);
    } catch (...) {
        return {};
    }
}

const FieldMap& MachineFields() { return *gMachineFields; }

void TearDownLoadState() noexcept {
    if (gMachineFields != nullptr) {
        std::destroy_at(gMachineFields);
        gMachineFields = nullptr;
    }
}

}  // namespace KbLink
