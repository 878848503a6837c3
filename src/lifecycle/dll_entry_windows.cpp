// The DLL's entry point. The runtime's own start-up, DllMainCRTStartup, runs the
// static construction (which builds MachineFields and, for the error blob, may
// need the module handle) before it calls DllMain, so the handle is recorded
// here, ahead of it; the link step names this function as the entry point.
#include <windows.h>

#include "lifecycle/library_state.h"
#include "platform/platform.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI KbLinkDllEntry(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        KbLink::Platform::RecordModuleHandle(module);
    }
    // A non-null reserved word on detach means the process is exiting. Nothing is
    // torn down then: the process's memory goes with it, and other DLLs may
    // already be gone.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        return TRUE;
    }
    // Everything else, the explicit unload included, is the runtime's: it runs the
    // teardown in reverse order of construction.
    return DllMainCRTStartup(module, reason, reserved);
}

// Called by the runtime's start-up once the static construction is done, and on
// an explicit unload before the runtime's own teardown; never at process exit,
// which the entry point above answers itself.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // No thread notifications are wanted: the only per-thread state, the C
        // interface's reason behind a status, is the runtime's thread-local
        // storage, which the runtime itself releases as each thread ends.
        DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        KbLink::TearDownLoadState();
    }
    return TRUE;
}
