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
//
// A library that came with the program (linked at build time, or preloaded) is
// the exception: its load runs before the program's start-up registers the
// loader's own exit handler, which then runs first at exit and calls the ELF
// destructors before the handler above. Such a library is never unloaded, so its
// ELF destructor only ever runs at exit and tears nothing down.
#include <dlfcn.h>

#include "kb_link.h"
#include "lifecycle/exported_name.h"
#include "lifecycle/library_state.h"
#include "platform/platform.h"

extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* owner);
extern "C" void __cxa_finalize(void* owner);

namespace KbLink {
namespace {

// Identifies the exit handler below to the runtime; only its address is used.
char gExitHandlerOwner;
bool gProcessIsExiting = false;
bool gKeepForGood = false;

void NoteProcessExit(void*) { gProcessIsExiting = true; }

// Whether this copy of the library is in the program's own scope while it is
// being loaded: whether its exported name is found there, in this very object. A
// library opened with dlopen joins that scope (with RTLD_GLOBAL) only after its
// start-up work has run, so only one that came with the program is found there
// now. A program that links the library's objects has no exported name, and its
// start-up runs after the loader's anyway.
bool CameWithTheProgram() {
    const char* const name = OwnExportedName();
    Dl_info own{};
    if (name == nullptr || dladdr(reinterpret_cast<void*>(&OwnExportedName), &own) == 0) {
        return false;
    }
    void* const program = dlopen(nullptr, RTLD_LAZY);
    if (program == nullptr) {
        return false;
    }
    void* const found = dlsym(program, name);
    dlclose(program);
    Dl_info foundIn{};
    return found != nullptr && dladdr(found, &foundIn) != 0 && foundIn.dli_fbase == own.dli_fbase;
}

// The lowest priority open to programs runs first among the library's start-up
// work, which is where the Windows entry point records the handle. The working
// folder is still the one the loader resolved a relative name against.
__attribute__((constructor(101))) void AtLoad() {
    Platform::RecordModuleHandle(reinterpret_cast<void*>(&AtLoad));
    if (CameWithTheProgram()) {
        gKeepForGood = true;
        return;
    }
    // Without the handler an exit would look like an unload and free the state
    // under a late caller; a failed registration keeps the state for good.
    if (__cxa_atexit(NoteProcessExit, nullptr, &gExitHandlerOwner) != 0) {
        gKeepForGood = true;
    }
}

__attribute__((destructor(101))) void AtUnload() {
    if (gProcessIsExiting || gKeepForGood) {
        return;
    }
    // An explicit unload: the handler goes before the library's code does.
    __cxa_finalize(&gExitHandlerOwner);
    TearDownLoadState();
}

}  // namespace
}  // namespace KbLink
