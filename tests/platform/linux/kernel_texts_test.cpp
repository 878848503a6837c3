/*
 * Checks three text functions against fixed tables of input and expected result: reading a version
 * from a kernel release, telling 64-bit machine names from others, and taking the first line of a
 * firmware text. No case touches the running system, so results are the same on any host. The last
 * test joins FirmwareText to FirmwareReadLimit, since the two must agree on where a name becomes
 * too long.
 */
#include "platform/linux/kernel_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using KbLink::Platform::OsVersion;

struct ReleaseCase {
    const char* release;
    // nullopt means that the parser must refuse the release.
    std::optional<OsVersion> version;
};

const ReleaseCase kReleases[] = {
    {"6.1.0-18-amd64", OsVersion{6, 1, 0}},
    {"6.18.44-fc-v5701", OsVersion{6, 18, 44}},
    {"5.15.0", OsVersion{5, 15, 0}},
    {"4.19.128-microsoft-standard", OsVersion{4, 19, 128}},
    {"3.10.0-1160.el7.x86_64", OsVersion{3, 10, 0}},
    {"2.6.32.27-0.2", OsVersion{2, 6, 32}},
    {"6.8.0+", OsVersion{6, 8, 0}},
    {"4294967295.0.1", OsVersion{4294967295u, 0, 1}},
    // Not three dot-separated numbers at the front.
    {"", std::nullopt},
    {"6", std::nullopt},
    {"6.1", std::nullopt},
    {"6.1-rc1", std::nullopt},
    {"6.1.", std::nullopt},
    {"v6.1.0", std::nullopt},
    {"6..1.0", std::nullopt},
    {"4294967296.0.1", std::nullopt},
};

TEST(ParseKernelRelease, Table) {
    for (const auto& c : kReleases) {
        const std::optional<OsVersion> version = KbLink::Platform::ParseKernelRelease(c.release);
        // ASSERT ends the test on a mismatch, so inside the if below c.version has a value
        // whenever version has one.
        ASSERT_EQ(version.has_value(), c.version.has_value()) << '"' << c.release << '"';
        if (version) {
            EXPECT_EQ(version->major, c.version->major) << c.release;
            EXPECT_EQ(version->minor, c.version->minor) << c.release;
            EXPECT_EQ(version->build, c.version->build) << c.release;
        }
    }
}

TEST(IsKernelMachine64Bit, Table) {
    // The digits 64 do not decide alone: s390x and alpha lack them and still count as 64-bit.
    for (const char* machine : {"x86_64", "aarch64", "arm64", "ppc64", "ppc64le", "riscv64", "mips64", "sparc64",
                                "loongarch64", "ia64", "s390x", "alpha"}) {
        EXPECT_TRUE(KbLink::Platform::IsKernelMachine64Bit(machine)) << machine;
    }
    // An empty name counts as not 64-bit, and s390 differs from the accepted s390x by one letter.
    for (const char* machine : {"i386", "i686", "armv7l", "armv6l", "ppc", "mips", "s390", "riscv32", ""}) {
        EXPECT_FALSE(KbLink::Platform::IsKernelMachine64Bit(machine)) << machine;
    }
}

TEST(FirmwareText, FirstLineAtMost255BytesElseNone) {
    const struct {
        const char* name;
        std::string contents;
        std::string text;
    } cases[] = {
        {"Plain", "LENOVO\n", "LENOVO"},
        {"NoNewline", "QEMU", "QEMU"},
        {"SpacesKept", "To Be Filled By O.E.M. \n", "To Be Filled By O.E.M. "},
        {"FirstLineOnly", "Standard PC\nsecond line\n", "Standard PC"},
        {"Empty", "", ""},
        {"OnlyNewline", "\n", ""},
        {"Exactly255", std::string(255, 'x') + "\n", std::string(255, 'x')},
        {"Exactly255NoNewline", std::string(255, 'x'), std::string(255, 'x')},
        {"LongLineLeftOut", std::string(256, 'x') + "\n", ""},
        {"LongFirstLineNotReplacedByTheNext", std::string(300, 'x') + "\nshort\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KbLink::Platform::FirmwareText(c.contents), c.text) << c.name;
    }
}

// The platform reads FirmwareReadLimit bytes of the file; what it reads must
// still tell a long name from one that fits.
TEST(FirmwareText, ReadLimitStillTellsALongNameApart) {
    const struct {
        std::size_t length;
        bool kept;
    } cases[] = {{255, true}, {256, false}, {257, false}, {300, false}};
    for (const auto& c : cases) {
        for (const char* end : {"", "\n"}) {
            const std::string contents = std::string(c.length, 'n') + end;
            // substr stands in for the limited read. The limit has to be at least 256: at 255, a
            // name of 256 bytes would arrive as 255 bytes and be kept as if it were whole.
            const std::string text = KbLink::Platform::FirmwareText(std::string_view(contents).substr(0, KbLink::Platform::FirmwareReadLimit));
            EXPECT_EQ(text, c.kept ? std::string(c.length, 'n') : std::string()) << c.length << " bytes" << end;
        }
    }
}

}  // namespace
