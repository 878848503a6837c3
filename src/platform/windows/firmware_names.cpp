#include "platform/windows/firmware_names.h"

#include <algorithm>
#include <string>

namespace KbLink::Platform {
namespace {

// The text of a REG_SZ value up to its first zero byte. A value stored without
// its zero ends where the query's bytes end, so it never picks up what the
// shared buffer held from the previous value.
std::string QueryFirmwareText(HKEY key, const char* name, RegistryQuery query,
                              BYTE (&buffer)[FirmwareBufferSize]) {
    DWORD size = FirmwareBufferSize;
    DWORD type = 0;
    if (query(key, name, nullptr, &type, buffer, &size) != ERROR_SUCCESS || size == 0 || type != REG_SZ) {
        return {};
    }
    const char* begin = reinterpret_cast<const char*>(buffer);
    const char* end = begin + std::min(size, FirmwareBufferSize);
    return std::string(begin, std::find(begin, end, '\0'));
}

}  // namespace

FirmwareNames ReadFirmwareNames(HKEY bios, RegistryQuery query) {
    BYTE buffer[FirmwareBufferSize];
    FirmwareNames names;
    names.manufacturer = QueryFirmwareText(bios, "SystemManufacturer", query, buffer);
    names.productName = QueryFirmwareText(bios, "SystemProductName", query, buffer);
    return names;
}

}  // namespace KbLink::Platform
