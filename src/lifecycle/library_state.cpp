#include "lifecycle/library_state.h"

#include <memory>
#include <new>
#include <string>

#include "link/error_link.h"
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

// Made beside the map, from it, and kept like it. A failure, such as exhausted
// memory, leaves it unmade rather than failing the host's load.
alignas(CaptureStart) unsigned char gCaptureStartStorage[sizeof(CaptureStart)];
CaptureStart* CaptureStartAtLoad(const FieldMap& machineFields) noexcept {
    try {
        return new (gCaptureStartStorage) CaptureStart(machineFields);
    } catch (...) {
        return nullptr;
    }
}
CaptureStart* gCaptureStart = CaptureStartAtLoad(*gMachineFields);

// The library's path as the load reads it. A failure, such as exhausted memory,
// gives an empty path rather than failing the host's load, as a path that cannot
// be read does.
std::u16string ModulePathAtLoad() noexcept {
    try {
        return Platform::GetModulePath();
    } catch (...) {
        return {};
    }
}

// Kept like the map, beside it; the entry point has recorded the module by now.
alignas(std::u16string) unsigned char gModulePathStorage[sizeof(std::u16string)];
std::u16string* gModulePath = new (gModulePathStorage) std::u16string(ModulePathAtLoad());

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

const CaptureStart* LoadedCaptureStart() { return gCaptureStart; }

std::u16string_view LoadedModulePath() { return *gModulePath; }

void TearDownLoadState() noexcept {
    if (gMachineFields != nullptr) {
        std::destroy_at(gMachineFields);
        gMachineFields = nullptr;
    }
    if (gCaptureStart != nullptr) {
        std::destroy_at(gCaptureStart);
        gCaptureStart = nullptr;
    }
    if (gModulePath != nullptr) {
        std::destroy_at(gModulePath);
        gModulePath = nullptr;
    }
}

}  // namespace KbLink
