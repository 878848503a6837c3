#include "platform/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "machine/kernel_texts.h"
#include "machine/locale_language.h"
#include "platform/utf8_decode.h"

namespace KbLink::Platform {
namespace {

// Reads at most `limit` bytes; false when the file cannot be opened or read.
bool ReadFileStart(const char* path, std::size_t limit, std::string& contents) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    contents.assign(limit, '\0');
    std::size_t filled = 0;
    bool ok = true;
    while (filled < limit) {
        const ssize_t n = ::read(fd, contents.data() + filled, limit - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    contents.resize(filled);
    return ok;
}

bool Uname(utsname& names) { return ::uname(&names) == 0; }

bool IsOs64Bit() {
    // The kernel's machine, not this process's: a 32-bit process on a 64-bit
    // kernel still sees "x86_64" unless it asked for a 32-bit personality.
    utsname names{};
    return Uname(names) && IsKernelMachine64Bit(names.machine);
}

std::optional<OsVersion> KernelVersion() {
    utsname names{};
    if (!Uname(names)) {
        return std::nullopt;
    }
    return ParseKernelRelease(names.release);
}

// The system's locale file first (Debian's, then systemd's), as the Windows
// language is the system's; then the process's own variables.
std::string MessagesLocale() {
    static constexpr const char* kSystemFiles[] = {"/etc/default/locale", "/etc/locale.conf"};
    constexpr std::size_t kSettingsLimit = 64 * 1024;
    for (const char* path : kSystemFiles) {
        std::string settings;
        if (ReadFileStart(path, kSettingsLimit, settings)) {
            std::string locale = MessagesLocaleInSettings(settings);
            if (!locale.empty()) {
                return locale;
            }
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    // Nothing set means the portable locale.
    return "C";
}

std::uint16_t UiLanguage() { return LanguageIdForLocale(MessagesLocale()); }

bool IsPreinstallEnvironment() { return false; }

std::string DmiText(const char* path) {
    std::string contents;
    if (!ReadFileStart(path, FirmwareTextLimit, contents)) {
        return {};
    }
    return FirmwareText(contents);
}

FirmwareNames ReadFirmwareNames() {
    return {DmiText("/sys/class/dmi/id/sys_vendor"), DmiText("/sys/class/dmi/id/product_name")};
}

// getrandom needs nothing opened; the check only finds out whether the kernel
// has it. Neither call waits for the kernel's pool: a library load must not
// hang early in the boot, and the fallback serves until the pool is ready.
bool OpenCryptoRandom() {
    unsigned char probe = 0;
    return ::getrandom(&probe, 0, GRND_NONBLOCK) == 0 || errno == EAGAIN;
}

bool FillCryptoRandom(unsigned char* buffer, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t n = ::getrandom(buffer + filled, count - filled, GRND_NONBLOCK);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

const Services& System() {
    static const Services services{
        IsOs64Bit, UiLanguage, IsPreinstallEnvironment, "Linux", KernelVersion, ReadFirmwareNames,
        OpenCryptoRandom, FillCryptoRandom,
    };
    return services;
}

std::u16string GetModulePath() {
    Dl_info info{};
    // Any address inside the library names the file it was loaded from, so the
    // path does not depend on the module handle having been recorded.
    if (dladdr(reinterpret_cast<void*>(&GetModulePath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return Utf8ToUtf16(info.dli_fname);
}

}  // namespace KbLink::Platform
