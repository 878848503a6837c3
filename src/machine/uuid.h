// Version-4 UUIDs from random bytes, and their text form.
#ifndef KB_LINK_MACHINE_UUID_H
#define KB_LINK_MACHINE_UUID_H

#include <array>
#include <cstdint>
#include <string>

#include "machine/random.h"

namespace KbLink {

using Uuid = std::array<unsigned char, 16>;

// Only selector 0 (random, version 4) is known: it fills `uuid` from the
// non-strict FillRandom, sets the version and variant bits and returns true.
// Any other selector returns false and leaves `uuid` as it was.
bool GenerateRandomUuid(RandomSource& random, Uuid& uuid, std::uint32_t selector);

// 36 characters, upper-case hexadecimal: bytes 0-3, 4-5 and 6-7 each read as a
// little-endian group, then bytes 8-9 and 10-15, with hyphens between the groups.
std::string FormatUuid(const Uuid& uuid);

}  // namespace KbLink

#endif  // KB_LINK_MACHINE_UUID_H
