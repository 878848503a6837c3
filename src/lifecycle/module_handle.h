// The library's own module, recorded when the library is attached.
#ifndef KB_LINK_LIFECYCLE_MODULE_HANDLE_H
#define KB_LINK_LIFECYCLE_MODULE_HANDLE_H

namespace KbLink {

// On Windows the library's module handle, on Linux the address it was loaded at;
// null until the entry point has run. Written once at attach, before the
// library's static construction, and only read afterwards.
extern void* ModuleHandle;

}  // namespace KbLink

#endif  // KB_LINK_LIFECYCLE_MODULE_HANDLE_H
