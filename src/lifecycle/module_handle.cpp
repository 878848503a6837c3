#include "lifecycle/module_handle.h"

namespace KbLink {

// Constant-initialised, so a value the entry point stores before the static
// construction runs is not overwritten by it.
void* ModuleHandle = nullptr;

}  // namespace KbLink
