#include "platform/platform.h"

#include <dlfcn.h>

#include <cstring>

namespace KbLink::Platform {

std::u16string GetModulePath() {
    Dl_info info{};
    // Any address inside the library names the file it was loaded from.
    if (dladdr(reinterpret_cast<void*>(&GetModulePath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    // Placeholder widening byte by byte; the platform layer decodes UTF-8 properly.
    std::u16string path;
    const auto* p = reinterpret_cast<const unsigned char*>(info.dli_fname);
    const std::size_t n = std::strlen(info.dli_fname);
    for (std::size_t i = 0; i < n; ++i) {
        path += static_cast<char16_t>(p[i]);
    }
    return path;
}

}  // namespace KbLink::Platform
