// The name under which this copy of the library is found in a process. The
// library's objects are compiled once for every library that holds them; this
// answer is the one thing that differs between those libraries, so its source
// is compiled once per library instead.
#ifndef KB_LINK_LIFECYCLE_EXPORTED_NAME_H
#define KB_LINK_LIFECYCLE_EXPORTED_NAME_H

namespace KbLink {

// The name of a function this copy of the library exports. kb_link exports the
// C++ operations, whose name the loader tells; kb_link_c hides them and exports
// its C functions instead, and its build names one of those. A program that links
// the library's objects exports neither, and has no name (null).
const char* OwnExportedName();

}  // namespace KbLink

#endif  // KB_LINK_LIFECYCLE_EXPORTED_NAME_H
