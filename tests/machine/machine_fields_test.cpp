#include "machine/machine_fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "fields/field_keys.h"
#include "machine/stand_in_platform.h"

namespace {

using KbLink::FieldMap;
using KbLinkTest::StandIn;

// Sixteen zero bytes still give a 4 and an 8 in the text, because the version and variant bits are
// set after the bytes are drawn.
constexpr const char* kZeroUuid = "00000000-0000-4000-8000-000000000000";

struct FieldsCase {
    const char* name;
    std::function<void(StandIn&)> arrange;
    FieldMap expected;
};

// The default stand-in is a 64-bit Linux with US English, a readable version and
// firmware names, and a cryptographic source of zero bytes.
const FieldMap kAllFacts{
    {1, "Linux"}, {2, "64"}, {3, "6.1.0"}, {4, "0x0409"}, {12, "Maker"}, {13, "Model"}, {14, kZeroUuid},
};

// Takes the map by value, so the shared set of facts stays unchanged and calls can be nested.
FieldMap Without(FieldMap fields, KbLink::FieldKey key) {
    fields.erase(key);
    return fields;
}

// Replaces the value if the key exists and adds it otherwise.
FieldMap With(FieldMap fields, KbLink::FieldKey key, const std::string& value) {
    fields[key] = value;
    return fields;
}

// Must stay below the map of all facts: its rows copy that map during static initialization, which
// runs in order of definition within one source file.
const FieldsCase kCases[] = {
    {"AllFacts", [](StandIn&) {}, kAllFacts},
    {"VersionQueryFails", [](StandIn& s) { s.osVersion.reset(); }, Without(kAllFacts, 3)},
    {"WindowsVersion",
     [](StandIn& s) {
         s.osNameBase = "Windows";
         s.osVersion = KbLink::Platform::OsVersion{10, 0, 19045};
     },
     With(With(kAllFacts, 1, "Windows"), 3, "10.0.19045")},
    {"ZeroVersionIsStillAVersion", [](StandIn& s) { s.osVersion = KbLink::Platform::OsVersion{}; },
     With(kAllFacts, 3, "0.0.0")},
    {"EmptyFirmwareTexts", [](StandIn& s) { s.firmware = {}; }, Without(Without(kAllFacts, 12), 13)},
    {"OnlyProductName", [](StandIn& s) { s.firmware.manufacturer.clear(); }, Without(kAllFacts, 12)},
    {"OnlyManufacturer", [](StandIn& s) { s.firmware.productName.clear(); }, Without(kAllFacts, 13)},
    {"PreinstallationEnvironment",
     [](StandIn& s) {
         // The base name is "Windows" here, yet "WinPE" is expected, so the environment flag
         // replaces the name. The version and the other facts are still sent.
         s.osNameBase = "Windows";
         s.preinstallEnvironment = true;
     },
     With(kAllFacts, 1, "WinPE")},
    {"ThirtyTwoBitSystem", [](StandIn& s) { s.os64Bit = false; }, With(kAllFacts, 2, "86")},
    {"UnknownLanguageIsStillSent", [](StandIn& s) { s.uiLanguage = 0; }, With(kAllFacts, 4, "0x0000")},
    {"LanguageInUpperCaseHex", [](StandIn& s) { s.uiLanguage = 0x0C0A; }, With(kAllFacts, 4, "0x0C0A")},
    {"EmptyNameBase", [](StandIn& s) { s.osNameBase.clear(); }, Without(kAllFacts, 1)},
    {"InstanceFromTheCryptographicSource",
     [](StandIn& s) { s.cryptoBytes = {0x40, 0xFC, 0x29, 0x6B, 0x47, 0xCA, 0x67, 0x40,
                                       0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}; },
     With(kAllFacts, 14, "6B29FC40-CA47-4067-B31D-00DD010662DA")},
};

TEST(CollectMachineFields, StandInCases) {
    for (const auto& c : kCases) {
        StandIn standIn;
        // Has to run before the services are made, because they copy the system's base name at
        // that moment; a later change to it would go unnoticed.
        c.arrange(standIn);
        const auto services = KbLinkTest::ServicesOf(standIn);
        KbLink::RandomSource random(services);
        EXPECT_EQ(KbLink::CollectMachineFields(services, random), c.expected) << c.name;
    }
}

TEST(CollectMachineFields, NoCryptographicSourceStillGivesAnInstanceIdentifier) {
    StandIn standIn;
    // The identifier now comes from pseudo-random bytes, so the test checks its length, version
    // digit and variant digit instead of a fixed text.
    standIn.cryptoOpens = false;
    const auto services = KbLinkTest::ServicesOf(standIn);
    KbLink::RandomSource random(services);
    const FieldMap fields = KbLink::CollectMachineFields(services, random);
    ASSERT_EQ(fields.count(KbLink::KeyInstanceId), 1u);
    const std::string& id = fields.at(KbLink::KeyInstanceId);
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
}

TEST(CollectMachineFields, AllocationFailureOfAServicePropagates) {
    StandIn standIn;
    auto services = KbLinkTest::ServicesOf(standIn);
    // Replaces one service after the others are set up. The exception must reach the caller; a map
    // that merely lacks keys 12 and 13 would hide the failure.
    services.firmwareNames = []() -> KbLink::Platform::FirmwareNames { throw std::bad_alloc(); };
    KbLink::RandomSource random(services);
    EXPECT_THROW(KbLink::CollectMachineFields(services, random), std::bad_alloc);
}

}  // namespace
