#include "field_names.h"

namespace KbLinkTool {
namespace {

struct KeyName {
    std::uint32_t key;
    const char* name;
};

// The link format's own table; the service reads the keys by these numbers.
constexpr KeyName kKeyNames[] = {
    {1, "KeyOsName"},
    {2, "KeyOsBitness"},
    {3, "KeyOsVersion"},
    {4, "KeyUiLanguage"},
    {5, "KeyProductText"},
    {6, "KeyProductExtraText"},
    {8, "KeyProductVersion"},
    {9, "KeyProductBuild"},
    {10, "KeyProductNumber"},
    {KeyErrorBlob, "KeyErrorBlob"},
    {12, "KeyBiosManufacturer"},
    {13, "KeyBiosProductName"},
    {14, "KeyInstanceId"},
    {15, "KeyErrorCodes"},
    {18, "KeyOrigin"},
    {KeyLogText, "KeyLogText"},
};

}  // namespace

const char* FieldKeyName(std::uint32_t key) {
    for (const KeyName& entry : kKeyNames) {
        if (entry.key == key) {
            return entry.name;
        }
    }
    return nullptr;
}

bool IsProductKey(std::uint32_t key) { return key == 5 || key == 6 || key == 8 || key == 9 || key == 10; }

}  // namespace KbLinkTool
