// What the operating system gives the library. One implementation file per
// platform, chosen by the build; the portable code includes no system header.
//
// The machine facts and the random source take the platform as a Services
// record, so tests drive them with a stand-in; the library passes System().
#ifndef KB_LINK_PLATFORM_PLATFORM_H
#define KB_LINK_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace KbLink::Platform {

struct OsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

// Fills `count` bytes from an open cryptographic source; false when it cannot.
using CryptoFill = std::function<bool(unsigned char* buffer, std::size_t count)>;

// Texts as the firmware names itself; an empty text is one that could not be read.
struct FirmwareNames {
    std::string manufacturer;
    std::string productName;
};

// The services behind the machine facts and the random bytes. Every member is
// set in System() and must be set in a stand-in.
struct Services {
    // Whether the operating system is 64-bit, whatever the bitness of this process.
    std::function<bool()> isOs64Bit;
    // The Windows language identifier of the system's user-interface language,
    // 0 when it is not known.
    std::function<std::uint16_t()> uiLanguage;
    // Whether this is the pre-installation environment, which renames the system.
    std::function<bool()> isPreinstallEnvironment;
    // The system's name outside the pre-installation environment.
    std::string osNameBase;
    // Nothing when the version cannot be read.
    std::function<std::optional<OsVersion>()> osVersion;
    std::function<FirmwareNames()> firmwareNames;
    // Opens the cryptographic random source and answers its fill, or an empty
    // one when no source opens. An open source stays open for the process.
    std::function<CryptoFill()> openCryptoRandom;
};

// The services of the system the library runs on.
const Services& System();

// Records the library's own module as the entry point receives it when the
// library is attached, before the static construction: on Windows the module
// handle, on Linux any address inside the library. GetModulePath names that
// module's file; until then it has none.
void RecordModuleHandle(void* module);

// Full path of the library's own file; empty when it cannot be read.
std::u16string GetModulePath();

}  // namespace KbLink::Platform

#endif  // KB_LINK_PLATFORM_PLATFORM_H
