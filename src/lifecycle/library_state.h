// The state the library builds when it is loaded.
#ifndef KB_LINK_LIFECYCLE_LIBRARY_STATE_H
#define KB_LINK_LIFECYCLE_LIBRARY_STATE_H

#include "kb_link.h"
#include "machine/random.h"
#include "platform/platform.h"

namespace KbLink {

// The machine facts as the load builds them, over the services `platform`
// returns. A failure while collecting, such as exhausted memory, must not fail
// the host's load of the library, so it gives an empty map: links then carry no
// machine keys, as with any fact that could not be gathered.
FieldMap BuildMachineFieldsAtLoad(const Platform::Services& (*platform)(), RandomState& random) noexcept;

// Frees what the load built. The entry point calls it on an explicit unload,
// never while the process is exiting; nothing may call into the library after it.
void TearDownLoadState() noexcept;

}  // namespace KbLink

#endif  // KB_LINK_LIFECYCLE_LIBRARY_STATE_H
