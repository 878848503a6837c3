// A platform whose answers a test chooses, and which counts the random-source calls.
#ifndef KB_LINK_TESTS_MACHINE_STAND_IN_PLATFORM_H
#define KB_LINK_TESTS_MACHINE_STAND_IN_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace KbLinkTest {

// Tests set the answers first and read the counters afterwards. An empty version stands for a
// failed version query.
struct StandIn {
    bool os64Bit = true;
    std::uint16_t uiLanguage = 0x0409;
    bool preinstallEnvironment = false;
    std::string osNameBase = "Linux";
    std::optional<KbLink::Platform::OsVersion> osVersion = KbLink::Platform::OsVersion{6, 1, 0};
    KbLink::Platform::FirmwareNames firmware{"Maker", "Model"};

    bool cryptoOpens = true;
    bool cryptoFills = true;
    // The cryptographic source repeats these bytes from where its last fill stopped.
    std::vector<unsigned char> cryptoBytes{0x00};

    // Counts attempts to open, including those answered with no source.
    int opens = 0;
    int fills = 0;
    std::size_t cryptoOffset = 0;
};

// Services that answer from `standIn`, which must outlive them.
inline KbLink::Platform::Services ServicesOf(StandIn& standIn) {
    KbLink::Platform::Services services;
    services.isOs64Bit = [&standIn] { return standIn.os64Bit; };
    services.uiLanguage = [&standIn] { return standIn.uiLanguage; };
    services.isPreinstallEnvironment = [&standIn] { return standIn.preinstallEnvironment; };
    services.osNameBase = standIn.osNameBase;
    services.osVersion = [&standIn] { return standIn.osVersion; };
    services.firmwareNames = [&standIn] { return standIn.firmware; };
    services.openCryptoRandom = [&standIn]() -> KbLink::Platform::CryptoFill {
        ++standIn.opens;
        if (!standIn.cryptoOpens) {
            // An empty function tells the caller that there is no cryptographic source.
            return {};
        }
        return [&standIn](unsigned char* buffer, std::size_t count) {
            ++standIn.fills;
            if (!standIn.cryptoFills) {
                // A failed fill is counted but leaves the buffer and the offset as they were.
                return false;
            }
            // The offset keeps growing and is reduced only for the lookup: with three bytes,
            // offset 4 reads index 1. The byte list must therefore not be empty when bytes are
            // requested.
            for (std::size_t i = 0; i < count; ++i, ++standIn.cryptoOffset) {
                buffer[i] = standIn.cryptoBytes[standIn.cryptoOffset % standIn.cryptoBytes.size()];
            }
            return true;
        };
    };
    return services;
}

}  // namespace KbLinkTest

#endif  // KB_LINK_TESTS_MACHINE_STAND_IN_PLATFORM_H
