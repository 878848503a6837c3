#include "lifecycle/library_state.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>

#include "fields/field_keys.h"
#include "lifecycle/library_state.h"
#include "machine/machine_fields.h"
#include "machine/stand_in_platform.h"

namespace {

using KbLink::FieldMap;

// CollectMachineFieldsAtLoad takes a plain function, so the stand-in it serves lives here.
KbLinkTest::StandIn gStandIn;
// Holds a value only between SetUp and TearDown; StandInServices dereferences it unchecked, so it
// must be filled first.
std::optional<KbLink::Platform::Services> gServices;

const KbLink::Platform::Services& StandInServices() { return *gServices; }

class LoadTimeCollection : public testing::Test {
protected:
    void SetUp() override {
        gStandIn = {};
        gServices = KbLinkTest::ServicesOf(gStandIn);
    }
    void TearDown() override { gServices.reset(); }
};

TEST_F(LoadTimeCollection, GivesTheCollectedFacts) {
    const FieldMap fields = KbLink::CollectMachineFieldsAtLoad(StandInServices);
    // The load opens its random source once.
    EXPECT_EQ(gStandIn.opens, 1);
    // Made after the count above is checked, so a second source cannot disturb it.
    KbLink::RandomSource direct(*gServices);
    EXPECT_EQ(fields, KbLink::CollectMachineFields(*gServices, direct));
    EXPECT_EQ(fields.size(), 7u);
}

TEST_F(LoadTimeCollection, AFailureLeavesTheMapEmptyInsteadOfFailingTheLoad) {
    const struct {
        const char* name;
        void (*breakIt)(KbLink::Platform::Services&);
    } cases[] = {
        {"FirmwareRunsOutOfMemory",
         [](KbLink::Platform::Services& s) {
             s.firmwareNames = []() -> KbLink::Platform::FirmwareNames { throw std::bad_alloc(); };
         }},
        {"VersionRunsOutOfMemory",
         [](KbLink::Platform::Services& s) {
             s.osVersion = []() -> std::optional<KbLink::Platform::OsVersion> { throw std::bad_alloc(); };
         }},
        {"RandomSourceThrowsSomethingElse",
         [](KbLink::Platform::Services& s) {
             s.openCryptoRandom = []() -> KbLink::Platform::CryptoFill { throw std::runtime_error("no entropy"); };
         }},
    };
    for (const auto& c : cases) {
        // Made afresh for each case, so the function broken by the previous case works again.
        gServices = KbLinkTest::ServicesOf(gStandIn);
        c.breakIt(*gServices);
        // The stale entry shows that the empty map was really assigned: had the call thrown, key
        // 99 would remain.
        FieldMap fields{{99, "stale"}};
        EXPECT_NO_THROW(fields = KbLink::CollectMachineFieldsAtLoad(StandInServices)) << c.name;
        EXPECT_TRUE(fields.empty()) << c.name;
    }
}

TEST(MachineFieldsAtLoad, BuiltOnceBeforeFirstUse) {
    // This program links the library's objects, so its load built the map too.
    const FieldMap& fields = KbLink::MachineFields();
    EXPECT_EQ(&fields, &KbLink::MachineFields());
    for (const KbLink::FieldKey key :
         {KbLink::KeyOsName, KbLink::KeyOsBitness, KbLink::KeyUiLanguage, KbLink::KeyInstanceId}) {
        // Only presence is checked, because the values depend on the machine running the test.
        EXPECT_EQ(fields.count(key), 1u) << key;
    }
}

}  // namespace
