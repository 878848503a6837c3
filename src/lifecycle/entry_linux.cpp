// Linux has no attach notification; a constructor of the lowest priority open
// to programs runs first among the library's start-up work, which is where the
// Windows entry point records the handle.
#include <dlfcn.h>

#include "lifecycle/module_handle.h"

namespace KbLink {
namespace {

__attribute__((constructor(101))) void RecordModuleHandle() {
    Dl_info info{};
    // Any address inside the library names the object it belongs to.
    if (dladdr(&ModuleHandle, &info) != 0) {
        ModuleHandle = info.dli_fbase;
    }
}

}  // namespace
}  // namespace KbLink
