/*
 * Loads a DLL from a path, resolves its three operations by mangled name into typed function
 * pointers, and unloads it again. Construction either fills all three pointers or throws after
 * giving its load back. Callers then go through the public pointers, as LinkForEmptyRecord does,
 * until Unload or the destructor clears them. CallEntryPoint works from the same module handle, so
 * it must run while the object still holds one.
 */
#include "loaded_library.h"

#include <stdexcept>

namespace KbLinkWindowsTest {
namespace {

// The operations' exported names: the C++ names as this compiler writes them. A
// host linked against the import library reaches the same entries.
constexpr char kGetLinkByError[] =
    "_ZN6KbLink14GetLinkByErrorERKN6Common5ErrorERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_"
    "15ProductPropertyE";
constexpr char kGetRawInfoByError[] =
    "_ZN6KbLink17GetRawInfoByErrorERKN6Common5ErrorERNS_7RawInfoERKNS_15ProductPropertyE";
constexpr char kGetLinkByRawInfo[] =
    "_ZN6KbLink16GetLinkByRawInfoERNS_7RawInfoERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_"
    "15ProductPropertyE";

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
    FARPROC entry = GetProcAddress(module, name);
    if (entry == nullptr) {
        throw std::runtime_error(std::string("kb_link.dll does not export ") + name);
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(entry));
}

}  // namespace

LoadedLibrary::LoadedLibrary(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {
    if (module_ == nullptr) {
        throw std::runtime_error("LoadLibraryW failed with error " + std::to_string(GetLastError()));
    }
    try {
        getLinkByError = Lookup<GetLinkByErrorFn>(module_, kGetLinkByError);
        getRawInfoByError = Lookup<GetRawInfoByErrorFn>(module_, kGetRawInfoByError);
        getLinkByRawInfo = Lookup<GetLinkByRawInfoFn>(module_, kGetLinkByRawInfo);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handle has to be given
        // back here.
        FreeLibrary(module_);
        throw;
    }
}

LoadedLibrary::~LoadedLibrary() { Unload(); }

// May run twice, once explicitly and once from the destructor: the null handle keeps FreeLibrary
// from being called again. After Keep the handle is null as well, so only the pointers are
// cleared.
void LoadedLibrary::Unload() {
    if (module_ != nullptr) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    getLinkByError = nullptr;
    getRawInfoByError = nullptr;
    getLinkByRawInfo = nullptr;
}

BOOL LoadedLibrary::CallEntryPoint(DWORD reason, void* reserved) const {
    using EntryFn = BOOL(WINAPI*)(HINSTANCE, DWORD, void*);
    // A module handle is the address the image is mapped at, and the header offsets below are
    // relative to it.
    auto* base = reinterpret_cast<BYTE*>(module_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    auto entry = reinterpret_cast<EntryFn>(reinterpret_cast<void*>(base + nt->OptionalHeader.AddressOfEntryPoint));
    return entry(module_, reason, reserved);
}

std::wstring LibraryBesideProgram() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, length);
    path.erase(path.find_last_of(L"\\/") + 1);
    return path + L"kb_link.dll";
}

std::string LinkForEmptyRecord(const LoadedLibrary& library) {
    KbLink::RawInfo info;
    std::string link;
    library.getLinkByRawInfo(info, link, KbLink::ProductProperty{});
    return link;
}

}  // namespace KbLinkWindowsTest
