// The two operations that start from a live error.
#ifndef KB_LINK_LINK_ERROR_LINK_H
#define KB_LINK_LINK_ERROR_LINK_H

#include <string>

#include "common/error.h"
#include "error/error_blob.h"
#include "kb_link.h"

namespace KbLink {

// GetLinkByError and GetRawInfoByError with the machine facts passed in, so that
// callers inside the library and its tests choose the map; the exported operations
// pass MachineFields().
// `modulePath` names the library's file in the error blob.
void BuildLinkByError(const Common::Error& error, std::string& link, const ProductProperty& product,
                      const FieldMap& machineFields, ModulePathSource modulePath);
void CaptureRawInfo(const Common::Error& error, RawInfo& info, const ProductProperty& product,
                    const FieldMap& machineFields);

}  // namespace KbLink

#endif  // KB_LINK_LINK_ERROR_LINK_H
