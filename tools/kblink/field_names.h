// Which field keys the tool treats as the product's.
#ifndef KB_LINK_TOOLS_KBLINK_FIELD_NAMES_H
#define KB_LINK_TOOLS_KBLINK_FIELD_NAMES_H

#include <cstdint>

namespace KbLinkTool {

// The keys GetRawInfoByError adds from the product, as opposed to the machine.
bool IsProductKey(std::uint32_t key);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_FIELD_NAMES_H
