// The machine facts of the system the tests run on, against what Linux itself reports.
#include "machine/machine_fields.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fields/field_keys.h"
#include "lifecycle/library_state.h"
#include "machine/random.h"

namespace {

using KbLink::FieldMap;

// Each call uses a new random source and asks the real system again, so two results may differ in
// the instance identifier.
FieldMap Collect() {
    KbLink::RandomSource random(KbLink::Platform::System());
    return KbLink::CollectMachineFields(KbLink::Platform::System(), random);
}

// An empty text passes as well, so the caller checks the length first.
bool IsUpperHex(const std::string& text) {
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(MachineFieldsLinux, KeysThatAreAlwaysThere) {
    const FieldMap fields = Collect();
    EXPECT_EQ(fields.at(KbLink::KeyOsName), "Linux");

    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::string machine = names.machine;
    const std::string& bitness = fields.at(KbLink::KeyOsBitness);
    // A 64-bit process runs only on a 64-bit kernel.
    if (sizeof(void*) == 8 || machine == "x86_64" || machine == "aarch64") {
        EXPECT_EQ(bitness, "64") << machine;
    } else if (machine == "i686" || machine == "i386" || machine.rfind("armv7", 0) == 0) {
        // A 32-bit system is reported as "86", not "32". Machine names outside both branches are
        // not checked.
        EXPECT_EQ(bitness, "86") << machine;
    }

    const std::string& language = fields.at(KbLink::KeyUiLanguage);
    // Stops the test on a wrong length, because substr(2) throws on a text shorter than two
    // characters. Six is "0x" plus four digits.
    ASSERT_EQ(language.size(), 6u);
    EXPECT_EQ(language.substr(0, 2), "0x");
    EXPECT_TRUE(IsUpperHex(language.substr(2))) << language;

    const std::string& instance = fields.at(KbLink::KeyInstanceId);
    // 36 is 32 digits and four hyphens. Position 14 holds the version digit and position 19 the
    // variant digit, so the length must be right before they are indexed.
    ASSERT_EQ(instance.size(), 36u);
    EXPECT_EQ(instance[14], '4') << instance;
    EXPECT_NE(std::string("89AB").find(instance[19]), std::string::npos) << instance;
}

TEST(MachineFieldsLinux, VersionIsTheKernelReleaseUnameGives) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    unsigned major = 0, minor = 0, patch = 0;
    const FieldMap fields = Collect();
    // Only the three leading numbers count: a release "6.1.0-18-amd64" is expected as "6.1.0". If
    // fewer than three can be read, the key has to be absent rather than partly filled.
    if (std::sscanf(names.release, "%u.%u.%u", &major, &minor, &patch) == 3) {
        EXPECT_EQ(fields.at(KbLink::KeyOsVersion),
                  std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch))
            << names.release;
    } else {
        EXPECT_EQ(fields.count(KbLink::KeyOsVersion), 0u) << names.release;
    }
}

TEST(MachineFieldsLinux, FirmwareNamesAreTheKernelsDmiTexts) {
    const FieldMap fields = Collect();
    const struct {
        KbLink::FieldKey key;
        const char* path;
    } files[] = {{KbLink::KeyBiosManufacturer, "/sys/class/dmi/id/sys_vendor"},
                 {KbLink::KeyBiosProductName, "/sys/class/dmi/id/product_name"}};
    for (const auto& file : files) {
        std::ifstream in(file.path);
        std::string line;
        // A file that is missing, unreadable or starts with an empty line means that the key must
        // be absent, as on machines without DMI data.
        if (in && std::getline(in, line) && !line.empty()) {
            // getline has already removed the line end; the field keeps at most the first 255
            // characters.
            EXPECT_EQ(fields.at(file.key), line.substr(0, 255)) << file.path;
        } else {
            EXPECT_EQ(fields.count(file.key), 0u) << file.path << " is not readable here";
        }
    }
}

TEST(MachineFieldsLinux, LoadTimeMapHoldsTheSameFactsAndItsOwnInstance) {
    const FieldMap& loaded = KbLink::MachineFields();
    // Equal addresses show that both calls return the same map instead of collecting again.
    EXPECT_EQ(&loaded, &KbLink::MachineFields());
    FieldMap fresh = Collect();
    ASSERT_EQ(loaded.count(KbLink::KeyInstanceId), 1u);
    // Two collections with the cryptographic source draw two identifiers.
    EXPECT_NE(loaded.at(KbLink::KeyInstanceId), fresh.at(KbLink::KeyInstanceId));
    // Works on a copy, since the shared map is const. Once the identifiers are removed, the
    // remaining facts must agree exactly.
    FieldMap loadedFacts = loaded;
    loadedFacts.erase(KbLink::KeyInstanceId);
    fresh.erase(KbLink::KeyInstanceId);
    EXPECT_EQ(loadedFacts, fresh);
}

}  // namespace
