// The Windows platform services against what Windows itself reports through
// other calls. The machine facts as the DLL reports them, in prefixes set up for
// each case, are checked by scripts/test-windows.sh.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "platform/platform.h"

namespace {

// GetNativeSystemInfo describes the system rather than the process, so it is an
// answer to the bitness question that does not go through IsWow64Process.
TEST(WindowsPlatform, BitnessIsTheNativeSystems) {
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    const bool native64 = native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                          native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ||
                          native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
    EXPECT_EQ(KbLink::Platform::System().isOs64Bit(), native64);
}

// Key 14 silently falls back to rand() when the CryptoAPI pair is not found, so
// the source must really open and deliver here.
TEST(WindowsPlatform, CryptoApiSourceOpensAndDelivers) {
    const auto& system = KbLink::Platform::System();
    const KbLink::Platform::CryptoFill fill = system.openCryptoRandom();
    ASSERT_TRUE(fill);
    unsigned char first[32] = {};
    unsigned char second[32] = {};
    ASSERT_TRUE(fill(first, sizeof first));
    ASSERT_TRUE(fill(second, sizeof second));
    EXPECT_FALSE(std::equal(std::begin(first), std::end(first), std::begin(second)));
}

std::u16string Lower(std::u16string text) {
    for (char16_t& unit : text) {
        unit = static_cast<char16_t>(std::towlower(unit));
    }
    return text;
}

// The path is that of the recorded module, not of the program that called; with
// no handle recorded (this program has no library entry point) there is no path
// rather than the program's.
TEST(WindowsPlatform, ModulePathFollowsTheRecordedModule) {
    EXPECT_EQ(KbLink::Platform::GetModulePath(), u"");

    KbLink::Platform::RecordModuleHandle(GetModuleHandleA("kernel32"));
    const std::u16string path = Lower(KbLink::Platform::GetModulePath());
    KbLink::Platform::RecordModuleHandle(nullptr);
    ASSERT_GE(path.size(), 13u);
    EXPECT_EQ(path.substr(path.size() - 13), u"\\kernel32.dll");
    EXPECT_EQ(path.substr(1, 2), u":\\");
}

}  // namespace
