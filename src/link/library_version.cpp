// The version the library was built as. It is compiled into each library that
// holds the library's code, so a host reads the version of the copy it loaded,
// not of the header it was built with.
#include "kb_link.h"
#include "kb_link_version.h"

namespace KbLink {

LibraryVersionInfo LibraryVersion() noexcept {
    LibraryVersionInfo version;
    version.major = KB_LINK_VERSION_MAJOR;
    version.minor = KB_LINK_VERSION_MINOR;
    version.patch = KB_LINK_VERSION_PATCH;
    version.number = KB_LINK_VERSION;
    version.text = KB_LINK_VERSION_STRING;
    return version;
}

}  // namespace KbLink
