// The link for a stored record.
#ifndef KB_LINK_LINK_RAW_INFO_LINK_H
#define KB_LINK_LINK_RAW_INFO_LINK_H

#include <string>
#include <vector>

#include "kb_link.h"
#include "link/query_text.h"

namespace KbLink {

// GetLinkByRawInfo with the machine facts passed in, so that callers inside the
// library and its tests choose the map; the exported operation passes MachineFields().
// Where `inserted` is given, it collects the entries filled into `info.fields`,
// so that a caller can take them out again when a later step fails.
void BuildLinkByRawInfo(RawInfo& info, std::string& link, const ProductView& product,
                        const FieldMap& machineFields, std::vector<FieldMap::iterator>* inserted = nullptr);

// GetLinkByRawInfo over this load's machine facts, for a product held as
// views, collecting the entries filled in (the C interface).
void GetLinkByRawInfoOfProductView(RawInfo& info, std::string& link, const ProductView& product,
                                   std::vector<FieldMap::iterator>& inserted);

}  // namespace KbLink

#endif  // KB_LINK_LINK_RAW_INFO_LINK_H
