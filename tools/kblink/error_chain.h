// Builds a live error chain from its plain description, as a host would.
#ifndef KB_LINK_TOOLS_KBLINK_ERROR_CHAIN_H
#define KB_LINK_TOOLS_KBLINK_ERROR_CHAIN_H

#include <vector>

#include "common/error.h"
#include "error_input.h"

namespace KbLinkTool {

// The chain, head first; an empty description gives no error.
Common::Error BuildErrorChain(const std::vector<KbLinkRecord::ErrorRecordInput>& chain);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_ERROR_CHAIN_H
