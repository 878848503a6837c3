// The texts a Linux kernel publishes about the machine, read without a system
// call so that tests can feed them. The platform layer reads the texts.
#ifndef KB_LINK_PLATFORM_LINUX_KERNEL_TEXTS_H
#define KB_LINK_PLATFORM_LINUX_KERNEL_TEXTS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace KbLink::Platform {

// The first three numbers of a kernel release ("6.1.0-18-amd64" gives 6.1.0);
// nothing when the release does not start with three dot-separated numbers.
std::optional<OsVersion> ParseKernelRelease(std::string_view release);

// Whether the machine name of a kernel ("x86_64", "aarch64", "i686", "armv7l")
// is that of a 64-bit kernel.
bool IsKernelMachine64Bit(std::string_view machine);

// The longest firmware text kept: what a 256-byte buffer holds beside its zero,
// as on Windows, where a longer name does not fit the registry read and is left
// out rather than cut.
inline constexpr std::size_t FirmwareTextLimit = 255;

// How much of a firmware file is read: enough to tell a first line of
// FirmwareTextLimit bytes from a longer one.
inline constexpr std::size_t FirmwareReadLimit = FirmwareTextLimit + 1;

// A firmware file's text: its first line, or empty when that line is longer than
// FirmwareTextLimit bytes.
std::string FirmwareText(std::string_view contents);

}  // namespace KbLink::Platform

#endif  // KB_LINK_PLATFORM_LINUX_KERNEL_TEXTS_H
