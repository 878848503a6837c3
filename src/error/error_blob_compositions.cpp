// The key-11 value as a text of its own, for the tests. The library writes the
// blob straight into the link, so only kb_link_internal holds this file.
#include "error/error_blob.h"
#include "token/base64url.h"

namespace KbLink {

std::string EncodeErrorBlob(const Common::Error& error, ModulePathSource modulePath) {
    const ByteBuffer blob = ErrorBlobOf(error, modulePath);
    return EncodeBase64Url(blob.Data(), blob.Length());
}

}  // namespace KbLink
