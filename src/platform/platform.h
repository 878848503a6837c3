// What the operating system gives the library. One implementation file per
// platform, chosen by the build; the portable code includes no system header.
#ifndef KB_LINK_PLATFORM_PLATFORM_H
#define KB_LINK_PLATFORM_PLATFORM_H

#include <string>

namespace KbLink::Platform {

// Full path of the library's own file; empty when it cannot be read.
std::u16string GetModulePath();

}  // namespace KbLink::Platform

#endif  // KB_LINK_PLATFORM_PLATFORM_H
