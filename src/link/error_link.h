// The two operations that start from a live error.
#ifndef KB_LINK_LINK_ERROR_LINK_H
#define KB_LINK_LINK_ERROR_LINK_H

#include <string>

#include "common/error.h"
#include "error/error_blob.h"
#include "kb_link.h"
#include "link/query_text.h"

namespace KbLink {

// GetLinkByError and GetRawInfoByError with the machine facts passed in, so that
// callers inside the library and its tests choose the map; the exported operations
// pass MachineFields().
// `modulePath` names the library's file in the error blob.
void BuildLinkByError(const Common::Error& error, std::string& link, const ProductView& product,
                      const FieldMap& machineFields, ModulePathSource modulePath);

// GetLinkByError and GetRawInfoByError over this load's machine facts, for a
// product the caller holds as views (the C interface, which is built from the
// same objects).
void GetLinkByErrorOfProductView(const Common::Error& error, std::string& link, const ProductView& product);
void CaptureRawInfoOfProductView(const Common::Error& error, RawInfo& info, const ProductView& product);
void CaptureRawInfo(const Common::Error& error, RawInfo& info, const ProductView& product,
                    const FieldMap& machineFields);

// The fields a capture starts from: the machine's facts and the product's four
// keys, their values still empty. The load makes it once over its machine facts,
// so that a capture copies the whole map node for node, which takes neither a
// comparison nor a rebalancing, and only sets the product's values in place.
class CaptureStart {
public:
    // Allocation failures propagate.
    explicit CaptureStart(const FieldMap& machineFields);

    const FieldMap& Fields() const noexcept { return fields_; }

private:
    FieldMap fields_;
};

// The same capture from fields made ready by CaptureStart: the same record in
// the same blocks as from the machine facts the start was made over, and after
// a failed allocation one of the same states (see error_link.cpp).
void CaptureRawInfo(const Common::Error& error, RawInfo& info, const ProductView& product,
                    const CaptureStart& start);

}  // namespace KbLink

#endif  // KB_LINK_LINK_ERROR_LINK_H
