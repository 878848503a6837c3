/*
 * Tests a field key against a fixed list that skips 7.
 */
#include "field_names.h"

namespace KbLinkTool {

bool IsProductKey(std::uint32_t key) { return key == 5 || key == 6 || key == 8 || key == 9 || key == 10; }

}  // namespace KbLinkTool
