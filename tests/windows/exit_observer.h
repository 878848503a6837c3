// A DLL that the probe imports, so the loader attaches it before kb_link.dll
// (which the probe loads at run time) and, at process exit, detaches it after
// kb_link.dll. Its detach notification is therefore the first code that runs
// once kb_link.dll has been told that the process ends.
#ifndef KB_LINK_TESTS_WINDOWS_EXIT_OBSERVER_H
#define KB_LINK_TESTS_WINDOWS_EXIT_OBSERVER_H

#if defined(KB_LINK_EXIT_OBSERVER_BUILDING)
#  define KB_LINK_EXIT_OBSERVER_API __declspec(dllexport)
#else
#  define KB_LINK_EXIT_OBSERVER_API __declspec(dllimport)
#endif

// Calls `report` from this DLL's detach notification when the process exits.
KB_LINK_EXIT_OBSERVER_API void CallAtProcessExit(void (*report)());

#endif  // KB_LINK_TESTS_WINDOWS_EXIT_OBSERVER_H
