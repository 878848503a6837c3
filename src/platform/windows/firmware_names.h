// The firmware's names as the registry's BIOS key holds them. The query comes in
// as a function shaped like RegQueryValueExA, so that tests can answer it.
#ifndef KB_LINK_PLATFORM_WINDOWS_FIRMWARE_NAMES_H
#define KB_LINK_PLATFORM_WINDOWS_FIRMWARE_NAMES_H

#include <windows.h>

#include "platform/platform.h"

namespace KbLink::Platform {

using RegistryQuery = LONG(WINAPI*)(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                    LPDWORD size);

// The bytes that one firmware name may take, its terminating zero included.
inline constexpr DWORD FirmwareBufferSize = 256;

// SystemManufacturer, then SystemProductName, of the open key `bios`, each read
// through `query` into one shared buffer of FirmwareBufferSize bytes. A name is
// kept only when its query succeeds with a REG_SZ of more than zero bytes; a
// value that does not fit the buffer fails its query and is left out.
FirmwareNames ReadFirmwareNames(HKEY bios, RegistryQuery query);

}  // namespace KbLink::Platform

#endif  // KB_LINK_PLATFORM_WINDOWS_FIRMWARE_NAMES_H
