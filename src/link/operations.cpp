// The three exported operations: the link code over the machine facts this load
// gathered. The only link code that knows the library's load-time state.
#include "kb_link.h"
#include "lifecycle/library_state.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"

namespace KbLink {
namespace {

// A capture over this load's machine facts, from the fields the load made ready
// for it where it could.
void CaptureOverThisLoad(const Common::Error& error, RawInfo& info, const ProductView& product) {
    if (const CaptureStart* start = LoadedCaptureStart()) {
        CaptureRawInfo(error, info, product, *start);
    } else {
        CaptureRawInfo(error, info, product, MachineFields());
    }
}

}  // namespace

void GetLinkByError(const Common::Error& error, std::string& link, const ProductProperty& product) {
    BuildLinkByError(error, link, product, MachineFields(), LoadedModulePath);
}

void GetLinkByErrorOfProductView(const Common::Error& error, std::string& link, const ProductView& product) {
    BuildLinkByError(error, link, product, MachineFields(), LoadedModulePath);
}

void GetRawInfoByError(const Common::Error& error, RawInfo& info, const ProductProperty& product) {
    CaptureOverThisLoad(error, info, product);
}

void CaptureRawInfoOfProductView(const Common::Error& error, RawInfo& info, const ProductView& product) {
    CaptureOverThisLoad(error, info, product);
}

void GetLinkByRawInfo(RawInfo& info, std::string& link, const ProductProperty& product) {
    BuildLinkByRawInfo(info, link, product, MachineFields());
}

void GetLinkByRawInfoOfProductView(RawInfo& info, std::string& link, const ProductView& product,
                                   std::vector<FieldMap::iterator>& inserted) {
    BuildLinkByRawInfo(info, link, product, MachineFields(), &inserted);
}

}  // namespace KbLink
