#include "exit_observer.h"

#include <cstdio>

namespace {

const volatile LONG* reportedCounter = nullptr;

// The C runtime's streams may already be flushed and closed by now, so the line
// goes straight to the standard output handle.
void Report() {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "releases after exit: %ld\n", *reportedCounter);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace

void ReportAtProcessExit(const volatile LONG* counter) { reportedCounter = counter; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null reserved word on detach means the process is ending, not an unload.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr && reportedCounter != nullptr) {
        Report();
    }
    return TRUE;
}
