#include "machine/uuid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "machine/stand_in_platform.h"

namespace {

using KbLink::Uuid;

// Accepts upper-case digits only. The length is checked first, so the fixed positions below can be
// indexed.
bool IsVersion4Text(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        // At the four hyphen positions only a hyphen will do; elsewhere only a digit will, so a
        // misplaced hyphen fails too.
        if (hyphen ? c != '-' : !hexDigit) {
            return false;
        }
    }
    // Position 14 starts the third group and 19 the fourth. The digits 8, 9, A and B are those
    // whose top two bits are 10, which is the variant.
    return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
}

struct FormatVector {
    const char* name;
    Uuid bytes;
    const char* text;
};

// The first three groups read their bytes little-endian, the rest in order.
const FormatVector kFormatVectors[] = {
    {"Zero", {}, "00000000-0000-0000-0000-000000000000"},
    {"Ascending", {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
     "03020100-0504-0706-0809-0A0B0C0D0E0F"},
    // All bits set catches a first group widened with its sign or printed as 64 bits.
    {"AllOnes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
    {"HighFirstByte", {0x40, 0xFC, 0x29, 0x6B, 0x47, 0xCA, 0x67, 0x40, 0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA},
     "6B29FC40-CA47-4067-B31D-00DD010662DA"},
};

TEST(FormatUuid, KnownVectors) {
    for (const auto& v : kFormatVectors) {
        EXPECT_EQ(KbLink::FormatUuid(v.bytes), v.text) << v.name;
    }
}

// Holds the bytes as the source delivers them, before the version and variant bits are set.
struct UuidVector {
    const char* name;
    Uuid randomBytes;
    const char* text;
};

// The version goes into byte 7, because the third group is read little-endian and that byte is
// printed first. In the last row 0xC3 becomes 0x43, printed with 0x5A as "435A", and 0x7F in byte
// 8 becomes 0x3F | 0x80 = 0xBF.
const UuidVector kUuidVectors[] = {
    {"Zero", {}, "00000000-0000-4000-8000-000000000000"},
    {"AllOnes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"},
    // Byte 7's low nibble and byte 8's low six bits survive.
    {"Ascending", {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
     "03020100-0504-4706-8809-0A0B0C0D0E0F"},
    {"VariantBitsOverwritten", {0, 0, 0, 0, 0, 0, 0x5A, 0xC3, 0x7F, 0, 0, 0, 0, 0, 0, 0},
     "00000000-0000-435A-BF00-000000000000"},
};

TEST(GenerateRandomUuid, SetsVersionAndVariantBits) {
    for (const auto& v : kUuidVectors) {
        KbLinkTest::StandIn standIn;
        standIn.cryptoBytes.assign(v.randomBytes.begin(), v.randomBytes.end());
        const auto services = KbLinkTest::ServicesOf(standIn);
        KbLink::RandomSource source(services);
        Uuid uuid{};
        ASSERT_TRUE(KbLink::GenerateRandomUuid(source, uuid, 0)) << v.name;
        EXPECT_EQ(KbLink::FormatUuid(uuid), v.text) << v.name;
    }
}

TEST(GenerateRandomUuid, OnlySelectorZeroIsKnown) {
    // The values with the top bit set also catch a selector compared as a signed number.
    for (const std::uint32_t selector : {1u, 2u, 0x80000000u, 0xFFFFFFFFu}) {
        KbLinkTest::StandIn standIn;
        const auto services = KbLinkTest::ServicesOf(standIn);
        KbLink::RandomSource source(services);
        Uuid uuid;
        uuid.fill(0xEE);
        // Refusal must come before any work: the pattern has to survive and the source must not be
        // asked for bytes.
        const Uuid before = uuid;
        EXPECT_FALSE(KbLink::GenerateRandomUuid(source, uuid, selector)) << selector;
        EXPECT_EQ(uuid, before) << selector;
        EXPECT_EQ(standIn.fills, 0) << selector;
    }
}

TEST(GenerateRandomUuid, TwoInOneLoadDifferOnThePseudoRandomFallback) {
    KbLinkTest::StandIn standIn;
    standIn.cryptoOpens = false;
    const auto services = KbLinkTest::ServicesOf(standIn);
    // Both identifiers come from one source, whose sequence continues between them. Two sources
    // created within the same second would start the same sequence and give equal identifiers.
    KbLink::RandomSource source(services);
    Uuid first{}, second{};
    ASSERT_TRUE(KbLink::GenerateRandomUuid(source, first, 0));
    ASSERT_TRUE(KbLink::GenerateRandomUuid(source, second, 0));
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsVersion4Text(KbLink::FormatUuid(first))) << KbLink::FormatUuid(first);
    EXPECT_TRUE(IsVersion4Text(KbLink::FormatUuid(second))) << KbLink::FormatUuid(second);
}

TEST(GenerateRandomUuid, SystemUuidsAreDistinctVersion4Texts) {
    KbLink::RandomSource source(KbLink::Platform::System());
    // A set drops duplicates, so its final size shows whether any of the 256 texts occurred twice.
    std::set<std::string> seen;
    for (int i = 0; i < 256; ++i) {
        Uuid uuid{};
        ASSERT_TRUE(KbLink::GenerateRandomUuid(source, uuid, 0));
        const std::string text = KbLink::FormatUuid(uuid);
        EXPECT_TRUE(IsVersion4Text(text)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 256u);
}

}  // namespace
