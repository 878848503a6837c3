#include "exit_observer.h"

#include <windows.h>

namespace {

void (*exitReport)() = nullptr;

}  // namespace

void CallAtProcessExit(void (*report)()) { exitReport = report; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null reserved word on detach means the process is ending, not an unload.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr && exitReport != nullptr) {
        exitReport();
    }
    return TRUE;
}
