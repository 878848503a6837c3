/*
 * Asks the platform for the machine facts, turns each into text and files it under its key through
 * one helper that drops empty texts. The random source is drawn on last, for an identifier that is
 * new on every call.
 */
#include "machine/machine_fields.h"

#include <string>
#include <utility>

#include "fields/field_keys.h"
#include "fields/number_text.h"
#include "machine/uuid.h"

namespace KbLink {
namespace {

void Store(FieldMap& fields, FieldKey key, std::string text) {
    if (!text.empty()) {
        fields.emplace(key, std::move(text));
    }
}

// A version of 6, 1 and 0 reads "6.1.0"; a version that could not be read gives an empty text,
// which Store leaves out.
std::string VersionText(const std::optional<Platform::OsVersion>& version) {
    if (!version) {
        return {};
    }
    return FormatDecimal(version->major) + "." + FormatDecimal(version->minor) + "." + FormatDecimal(version->build);
}

}  // namespace

FieldMap CollectMachineFields(const Platform::Services& platform, RandomSource& random) {
    FieldMap fields;
    const std::string bitness = platform.isOs64Bit() ? "64" : "86";
    const std::string language = FormatHex16(platform.uiLanguage());
    const std::string name = platform.isPreinstallEnvironment() ? "WinPE" : platform.osNameBase;
    Store(fields, KeyOsName, name);
    Store(fields, KeyOsVersion, VersionText(platform.osVersion()));
    Store(fields, KeyUiLanguage, language);
    Store(fields, KeyOsBitness, bitness);

    Platform::FirmwareNames firmware = platform.firmwareNames();
    Store(fields, KeyBiosManufacturer, std::move(firmware.manufacturer));
    Store(fields, KeyBiosProductName, std::move(firmware.productName));

    // Selector 0 is the one GenerateRandomUuid accepts, so its result needs no check.
    Uuid instance{};
    GenerateRandomUuid(random, instance, 0);
    Store(fields, KeyInstanceId, FormatUuid(instance));
    return fields;
}

}  // namespace KbLink
