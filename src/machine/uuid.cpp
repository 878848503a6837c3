#include "machine/uuid.h"

#include <cstdio>

namespace KbLink {

bool GenerateRandomUuid(RandomSource& random, Uuid& uuid, std::uint32_t selector) {
    if (selector != 0) {
        return false;
    }
    // A non-strict fill always delivers, from the pseudo-random generator if need be.
    random.FillRandom(uuid.data(), uuid.size(), false);
    uuid[7] = static_cast<unsigned char>((uuid[7] & 0x0F) | 0x40);
    uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);
    return true;
}

std::string FormatUuid(const Uuid& uuid) {
    const std::uint32_t first = static_cast<std::uint32_t>(uuid[0]) | static_cast<std::uint32_t>(uuid[1]) << 8 |
                                static_cast<std::uint32_t>(uuid[2]) << 16 | static_cast<std::uint32_t>(uuid[3]) << 24;
    const auto second = static_cast<unsigned short>(uuid[4] | uuid[5] << 8);
    const auto third = static_cast<unsigned short>(uuid[6] | uuid[7] << 8);
    char text[37];
    // The first group is 32 bits on every platform; widened to unsigned long it
    // prints the same eight digits where long has 32 bits and where it has 64.
    std::snprintf(text, sizeof text, "%08lX-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(first), second, third, uuid[8], uuid[9], uuid[10], uuid[11],
                  uuid[12], uuid[13], uuid[14], uuid[15]);
    return std::string(text, 36);
}

}  // namespace KbLink
