/*
 * Takes the exported name from the build's macro, or else from the loader.
 */
#include "lifecycle/exported_name.h"

#include <dlfcn.h>

#include "kb_link.h"

namespace KbLink {

const char* OwnExportedName() {
#if defined(KB_LINK_EXPORTED_C_FUNCTION)
    return KB_LINK_EXPORTED_C_FUNCTION;
#else
    Dl_info operation{};
    const bool found = dladdr(reinterpret_cast<void*>(&GetLinkByRawInfo), &operation) != 0;
    // dli_sname is itself null when dladdr matches the object but no symbol.
    return found ? operation.dli_sname : nullptr;
#endif
}

}  // namespace KbLink
