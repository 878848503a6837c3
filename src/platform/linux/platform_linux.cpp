#include "platform/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/linux/kernel_texts.h"
#include "platform/linux/locale_language.h"
#include "platform/linux/utf8_decode.h"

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
    if (!ReadFileStart(path, FirmwareReadLimit, contents)) {
        return {};
    }
    return FirmwareText(contents);
}

FirmwareNames ReadFirmwareNames() {
    return {DmiText("/sys/class/dmi/id/sys_vendor"), DmiText("/sys/class/dmi/id/product_name")};
}

// Neither call waits for the kernel's pool: a library load must not hang early
// in the boot, and the fallback serves until the pool is ready.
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

// getrandom needs nothing opened; the check only finds out whether the kernel
// has it.
CryptoFill OpenCryptoRandom() {
    unsigned char probe = 0;
    if (::getrandom(&probe, 0, GRND_NONBLOCK) == 0 || errno == EAGAIN) {
        return FillCryptoRandom;
    }
    return {};
}

// The library's file as an absolute path. The loader keeps the name it was
// given, which may be relative to the working directory of that moment ("./",
// "../lib/"), so the path is resolved while the library is being loaded and
// kept: a later change of directory must not change it. The folder is resolved
// (dots, symbolic links); the file keeps the name it was loaded by. A fixed
// buffer rather than a string, so that nothing is freed at process exit.
char gModuleFile[PATH_MAX + NAME_MAX + 1];

void ResolveModuleFile(const char* loaded, char (&resolved)[sizeof gModuleFile]) {
    resolved[0] = '\0';
    const char* const slash = std::strrchr(loaded, '/');
    const std::string folder = slash == nullptr ? "." : slash == loaded ? "/" : std::string(loaded, slash);
    const char* const name = slash == nullptr ? loaded : slash + 1;
    char folderPath[PATH_MAX];
    if (::realpath(folder.c_str(), folderPath) == nullptr) {
        // A folder that is gone since the load: an absolute name is still the
        // best answer, a relative one names nothing.
        if (loaded[0] == '/' && std::strlen(loaded) < sizeof resolved) {
            std::strcpy(resolved, loaded);
        }
        return;
    }
    const std::size_t folderLength = std::strlen(folderPath);
    const std::size_t nameLength = std::strlen(name);
    const bool needsSlash = folderPath[folderLength - 1] != '/';
    if (folderLength + needsSlash + nameLength >= sizeof resolved) {
        return;
    }
    std::memcpy(resolved, folderPath, folderLength);
    resolved[folderLength] = '/';
    std::memcpy(resolved + folderLength + needsSlash, name, nameLength + 1);
}

}  // namespace

const Services& System() {
    static const Services services{
        IsOs64Bit, UiLanguage, IsPreinstallEnvironment, "Linux", KernelVersion, ReadFirmwareNames,
        OpenCryptoRandom,
    };
    return services;
}

void RecordModuleHandle(void* module) {
    Dl_info info{};
    // The loader names the object that holds the address by the file it loaded.
    if (dladdr(module, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        ResolveModuleFile(info.dli_fname, gModuleFile);
    }
}

std::u16string GetModulePath() { return Utf8ToUtf16(gModuleFile); }

}  // namespace KbLink::Platform
