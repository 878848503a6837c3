// A DLL that the probe imports, so the loader attaches it before kb_link.dll
// (which the probe loads at run time) and, at process exit, detaches it after
// kb_link.dll. Its detach notification is therefore the first code that runs
// once kb_link.dll has seen the process end, and it reports what it finds there.
#ifndef KB_LINK_TESTS_WINDOWS_EXIT_OBSERVER_H
#define KB_LINK_TESTS_WINDOWS_EXIT_OBSERVER_H

#include <windows.h>

#if defined(KB_LINK_EXIT_OBSERVER_BUILDING)
#  define KB_LINK_EXIT_OBSERVER_API __declspec(dllexport)
#else
#  define KB_LINK_EXIT_OBSERVER_API __declspec(dllimport)
#endif

// At process exit, writes "releases after exit: N" to standard output, where N is
// the value of `*counter` at that moment.
KB_LINK_EXIT_OBSERVER_API void ReportAtProcessExit(const volatile LONG* counter);

#endif  // KB_LINK_TESTS_WINDOWS_EXIT_OBSERVER_H
