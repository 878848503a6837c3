// The state the library builds when it is loaded, and its teardown.
#ifndef KB_LINK_LIFECYCLE_LIBRARY_STATE_H
#define KB_LINK_LIFECYCLE_LIBRARY_STATE_H

#include <string_view>

#include "kb_link.h"
#include "platform/platform.h"

namespace KbLink {

// The process-wide machine facts, built by the library's static construction
// before any operation can run; read-only from then on.
const FieldMap& MachineFields();

class CaptureStart;

// The fields every capture starts from, made by the static construction over
// MachineFields(); null when the load could not make them, and a capture then
// starts from the machine facts themselves.
const CaptureStart* LoadedCaptureStart();

// The machine facts as the load gathers them, over the services `platform`
// returns and a random source made for them, the one of this load. A failure
// while collecting, such as exhausted memory, must not fail the host's load of
// the library, so it gives an empty map: links then carry no machine keys, as
// with any fact that could not be gathered.
FieldMap CollectMachineFieldsAtLoad(const Platform::Services& (*platform)()) noexcept;

// The path of the library's own file, read once by the static construction: a
// loaded module keeps its file for as long as it is loaded, so every error's
// blob names the same path, and reading it once spares each link the system's
// call and a copy. Empty when it could not be read.
std::u16string_view LoadedModulePath();

// Frees what the load built. The entry point calls it on an explicit unload,
// never while the process is exiting; nothing may call into the library after it.
void TearDownLoadState() noexcept;

}  // namespace KbLink

#endif  // KB_LINK_LIFECYCLE_LIBRARY_STATE_H
