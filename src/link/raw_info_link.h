// The link for a stored record.
#ifndef KB_LINK_LINK_RAW_INFO_LINK_H
#define KB_LINK_LINK_RAW_INFO_LINK_H

#include <string>

#include "kb_link.h"

namespace KbLink {

// GetLinkByRawInfo with the machine facts passed in, so that callers inside the
// library and its tests choose the map; the exported operation passes MachineFields().
void BuildLinkByRawInfo(RawInfo& info, std::string& link, const ProductProperty& product,
                        const FieldMap& machineFields);

}  // namespace KbLink

#endif  // KB_LINK_LINK_RAW_INFO_LINK_H
