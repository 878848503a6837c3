// Linux has no loader notifications, so the library tells an explicit unload
// from the process's exit itself.
//
// At exit the C++ runtime first runs every exit handler (atexit, static
// destructors) in reverse order of registration, then the ELF destructors of
// every object; dlclose of the last reference runs the unloaded object's own
// handlers and destructors only. A handler registered at load under a handle of
// its own, rather than the library's, therefore runs at process exit and not at
// dlclose: by the time the library's ELF destructor runs, it has marked the exit.
// The state is then left alone, for whatever still runs before the process ends.
#include <dlfcn.h>

#include "lifecycle/library_state.h"
#include "lifecycle/module_handle.h"

extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* owner);
extern "C" void __cxa_finalize(void* owner);

namespace KbLink {
namespace {

// Identifies the exit handler below to the runtime; only its address is used.
char gExitHandlerOwner;
bool gProcessIsExiting = false;

void NoteProcessExit(void*) { gProcessIsExiting = true; }

// The lowest priority open to programs runs first among the library's start-up
// work, which is where the Windows entry point records the handle.
__attribute__((constructor(101))) void AtLoad() {
    Dl_info info{};
    // Any address inside the library names the object it belongs to.
    if (dladdr(&ModuleHandle, &info) != 0) {
        ModuleHandle = info.dli_fbase;
    }
    // Without the handler an exit would look like an unload and free the state
    // under a late caller; a failed registration keeps the state for good.
    if (__cxa_atexit(NoteProcessExit, nullptr, &gExitHandlerOwner) != 0) {
        gProcessIsExiting = true;
    }
}

__attribute__((destructor(101))) void AtUnload() {
    if (gProcessIsExiting) {
        return;
    }
    // An explicit unload: the handler goes before the library's code does.
    __cxa_finalize(&gExitHandlerOwner);
    TearDownLoadState();
}

}  // namespace
}  // namespace KbLink
