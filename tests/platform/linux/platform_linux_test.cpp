// The Linux services that the machine facts do not show on their own.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "error/utf8.h"
#include "platform/linux/locale_language.h"

namespace {

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// This program links the library's objects without the library's entry point, so
// no module is recorded until the test records an address inside the program; the
// path is then the program's own, absolute, as the kernel names it.
TEST(PlatformLinux, ModulePathNamesTheFileOfTheRecordedModule) {
    EXPECT_EQ(KbLink::Platform::GetModulePath(), u"");
    KbLink::Platform::RecordModuleHandle(reinterpret_cast<void*>(&RealPath));
    const std::u16string path = KbLink::Platform::GetModulePath();
    EXPECT_EQ(KbLink::Utf16ToUnitwiseUtf8(path.c_str(), path.size()), RealPath("/proc/self/exe"));
}

TEST(PlatformLinux, CryptographicSourceOpensAndFills) {
    const auto& system = KbLink::Platform::System();
    const KbLink::Platform::CryptoFill fill = system.openCryptoRandom();
    ASSERT_TRUE(fill);
    std::array<unsigned char, 64> first{}, second{};
    ASSERT_TRUE(fill(first.data(), first.size()));
    ASSERT_TRUE(fill(second.data(), second.size()));
    EXPECT_NE(first, second);
    // More than one call of the kernel may deliver.
    std::string large(1 << 20, '\0');
    EXPECT_TRUE(fill(reinterpret_cast<unsigned char*>(large.data()), large.size()));
}

// The process's variables decide the language only where the system's locale
// file sets none, as on a minimal container.
class UiLanguageFromEnvironment : public testing::Test {
protected:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

    void SetUp() override {
        for (const char* path : {"/etc/default/locale", "/etc/locale.conf"}) {
            std::ifstream in(path);
            std::ostringstream text;
            text << in.rdbuf();
            if (!KbLink::Platform::MessagesLocaleInSettings(text.str()).empty()) {
                GTEST_SKIP() << path << " sets the locale on this system";
            }
        }
        for (std::size_t i = 0; i < 3; ++i) {
            const char* value = getenv(kNames[i]);
            saved_[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }

    void TearDown() override {
        for (std::size_t i = 0; i < 3; ++i) {
            Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
        }
    }

    static void Set(const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }

private:
    std::array<std::optional<std::string>, 3> saved_;
};

TEST_F(UiLanguageFromEnvironment, MessagesPrecedenceOfTheVariables) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::uint16_t id;
    } cases[] = {
        {"de_AT.UTF-8", "fr_CA.UTF-8", "ja_JP.UTF-8", 0x0C07},
        {nullptr, "fr_CA.UTF-8", "ja_JP.UTF-8", 0x0C0C},
        {nullptr, nullptr, "ja_JP.UTF-8", 0x0411},
        {"", "", "pt_BR.UTF-8", 0x0416},
        {nullptr, nullptr, "C.UTF-8", 0x0409},
        {nullptr, nullptr, nullptr, 0x0409},
        {nullptr, nullptr, "tlh_QO", 0x0000},
    };
    for (const auto& c : cases) {
        Set("LC_ALL", c.lcAll);
        Set("LC_MESSAGES", c.lcMessages);
        Set("LANG", c.lang);
        EXPECT_EQ(KbLink::Platform::System().uiLanguage(), c.id)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

}  // namespace
