// Records the loader's calls of one module's entry point, by putting a
// forwarding wrapper in the loader's own record of that entry point. The
// module's code is unchanged and still receives every call.
#ifndef KB_LINK_TESTS_WINDOWS_ENTRY_WATCH_H
#define KB_LINK_TESTS_WINDOWS_ENTRY_WATCH_H

#include <windows.h>

namespace KbLinkWindowsTest {

struct DetachSeen {
    bool called = false;      // the loader delivered DLL_PROCESS_DETACH
    bool atExit = false;      // with a non-null reserved word
    BOOL result = FALSE;      // what the entry point answered
};

// Watches `module`'s entry point; throws std::runtime_error when the loader has
// no record of the module. Only one module can be watched.
void WatchEntryPoint(HMODULE module);

const DetachSeen& DetachOfWatchedModule();

}  // namespace KbLinkWindowsTest

#endif  // KB_LINK_TESTS_WINDOWS_ENTRY_WATCH_H
