// Counts the memory releases one module makes, by pointing its imports of
// operator delete and free at counting forwarders. A destructor that frees a
// string or a map node shows up here, so a teardown that should not run, or
// should, can be seen from outside the module without changing it.
#ifndef KB_LINK_TESTS_WINDOWS_RELEASE_COUNTER_H
#define KB_LINK_TESTS_WINDOWS_RELEASE_COUNTER_H

#include <windows.h>

namespace KbLinkWindowsTest {

// Redirects `module`'s release imports. Throws std::runtime_error when the module
// imports a form of operator delete that is not forwarded, since its calls would
// go uncounted. The forwarders stay valid after the module is unloaded.
void CountReleasesOf(HMODULE module);

// Releases counted since the last reset; safe to read from any thread.
const volatile LONG* ReleaseCounter();
void ResetReleaseCounter();

}  // namespace KbLinkWindowsTest

#endif  // KB_LINK_TESTS_WINDOWS_RELEASE_COUNTER_H
