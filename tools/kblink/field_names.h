// The names of the field keys, as the tool shows them.
#ifndef KB_LINK_TOOLS_KBLINK_FIELD_NAMES_H
#define KB_LINK_TOOLS_KBLINK_FIELD_NAMES_H

#include <cstdint>

namespace KbLinkTool {

inline constexpr std::uint32_t KeyErrorBlob = 11;
inline constexpr std::uint32_t KeyLogText = 19;

// "KeyOsName" for key 1 and so on; null for a key the library never produces.
const char* FieldKeyName(std::uint32_t key);

// The keys GetRawInfoByError adds from the product, as opposed to the machine.
bool IsProductKey(std::uint32_t key);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_FIELD_NAMES_H
