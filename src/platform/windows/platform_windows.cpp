#include "platform/platform.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>

#include "platform/windows/firmware_names.h"

namespace KbLink::Platform {
namespace {

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
using CryptAcquireContextAFn = BOOL(WINAPI*)(HCRYPTPROV*, LPCSTR, LPCSTR, DWORD, DWORD);
using CryptGenRandomFn = BOOL(WINAPI*)(HCRYPTPROV, DWORD, BYTE*);

// GetProcAddress answers with one generic function type; going through
// void(*)() tells the compiler the cast to the real type is meant.
template <typename Fn>
Fn LookUp(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Closes a registry key however the reading of it ends.
class OpenKey {
public:
    explicit OpenKey(const char* path) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~OpenKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// IsWow64Process is looked up at most once per load of the library; the
// set-up runs during the load, before any other thread can call in.
bool gWow64LookedUp = false;
IsWow64ProcessFn gIsWow64Process = nullptr;

IsWow64ProcessFn IsWow64ProcessEntry() {
    if (!gWow64LookedUp) {
        if (HMODULE kernel32 = GetModuleHandleA("kernel32")) {
            gIsWow64Process = LookUp<IsWow64ProcessFn>(kernel32, "IsWow64Process");
        }
        gWow64LookedUp = true;
    }
    return gIsWow64Process;
}

bool IsOs64Bit() {
    // A 64-bit process runs only on a 64-bit system, and is never under WOW64.
    if (sizeof(void*) == 8) {
        return true;
    }
    const IsWow64ProcessFn isWow64Process = IsWow64ProcessEntry();
    if (isWow64Process == nullptr) {
        return false;
    }
    // The call's own result is not examined: a failing call leaves the flag clear.
    BOOL underWow64 = FALSE;
    isWow64Process(GetCurrentProcess(), &underWow64);
    return underWow64 != FALSE;
}

std::uint16_t UiLanguage() { return GetSystemDefaultUILanguage(); }

bool IsPreinstallEnvironment() {
    return OpenKey("SYSTEM\\CurrentControlSet\\Control\\MiniNT").get() != nullptr;
}

// GetVersionExA answers 6.2.9200 on every system from Windows 8.1 on unless the
// host's manifest says otherwise, so the true numbers come from RtlGetVersion,
// which ntdll has had since Windows 2000.
std::optional<OsVersion> RtlVersion() {
    HMODULE ntdll = GetModuleHandleA("ntdll");
    if (ntdll == nullptr) {
        return std::nullopt;
    }
    const auto rtlGetVersion = LookUp<RtlGetVersionFn>(ntdll, "RtlGetVersion");
    if (rtlGetVersion == nullptr) {
        return std::nullopt;
    }
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (rtlGetVersion(&info) != 0) {
        return std::nullopt;
    }
    return OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

std::optional<OsVersion> VersionExA() {
    static_assert(sizeof(OSVERSIONINFOEXA) == 156, "the extended record is 156 bytes");
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
        return std::nullopt;
    }
    return OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

std::optional<OsVersion> WindowsVersion() {
    if (std::optional<OsVersion> version = RtlVersion()) {
        return version;
    }
    return VersionExA();
}

FirmwareNames FirmwareNamesOfTheSystem() {
    const OpenKey bios("HARDWARE\\DESCRIPTION\\System\\BIOS");
    if (bios.get() == nullptr) {
        return {};
    }
    return ReadFirmwareNames(bios.get(), RegQueryValueExA);
}

// Acquired by the load's random source and never released, not even at unload:
// the provider and its load of advapi32 stay with the process.
CryptoFill OpenCryptoRandom() {
    HMODULE advapi32 = LoadLibraryA("advapi32.dll");
    if (advapi32 == nullptr) {
        return {};
    }
    const auto acquire = LookUp<CryptAcquireContextAFn>(advapi32, "CryptAcquireContextA");
    const auto generate = LookUp<CryptGenRandomFn>(advapi32, "CryptGenRandom");
    HCRYPTPROV provider = 0;
    if (acquire == nullptr || generate == nullptr ||
        !acquire(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) || provider == 0) {
        FreeLibrary(advapi32);
        return {};
    }
    return [provider, generate](unsigned char* buffer, std::size_t count) {
        return count <= MAXDWORD && generate(provider, static_cast<DWORD>(count), buffer) != FALSE;
    };
}

// Constant-initialised, so the value the entry point records before the static
// construction runs is not overwritten by it.
void* ModuleHandle = nullptr;

}  // namespace

const Services& System() {
    static const Services services{
        IsOs64Bit, UiLanguage, IsPreinstallEnvironment, "Windows", WindowsVersion, FirmwareNamesOfTheSystem,
        OpenCryptoRandom,
    };
    return services;
}

void RecordModuleHandle(void* module) { ModuleHandle = module; }

std::u16string GetModulePath() {
    // A null handle would name the host's executable instead.
    if (ModuleHandle == nullptr) {
        return {};
    }
    constexpr DWORD kPathUnits = 260;
    wchar_t buffer[kPathUnits];
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(ModuleHandle), buffer, kPathUnits);
    // A truncated path fills the buffer and may end in a zero unit that belongs to no path.
    const wchar_t* end = std::find(buffer, buffer + std::min(length, kPathUnits), L'\0');
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(end - buffer));
}

}  // namespace KbLink::Platform
