// kb_link.dll loaded the way a host loads it at run time: LoadLibraryW on its path,
// and its three operations looked up by their exported names.
#ifndef KB_LINK_TESTS_WINDOWS_LOADED_LIBRARY_H
#define KB_LINK_TESTS_WINDOWS_LOADED_LIBRARY_H

#include <windows.h>

#include <string>

#include "common/error.h"
#include "kb_link.h"

namespace KbLinkWindowsTest {

using GetLinkByErrorFn = void (*)(const Common::Error&, std::string&, const KbLink::ProductProperty&);
using GetRawInfoByErrorFn = void (*)(const Common::Error&, KbLink::RawInfo&, const KbLink::ProductProperty&);
using GetLinkByRawInfoFn = void (*)(KbLink::RawInfo&, std::string&, const KbLink::ProductProperty&);

class LoadedLibrary {
public:
    // Throws std::runtime_error when the file does not load or lacks an operation.
    explicit LoadedLibrary(const std::wstring& path);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    HMODULE Module() const { return module_; }

    // FreeLibrary now; the operations must not be called afterwards.
    void Unload();

    // Leaves the library loaded for the rest of the process.
    void Keep() { module_ = nullptr; }

    // The library's entry point as the loader calls it, read from the image's header.
    BOOL CallEntryPoint(DWORD reason, void* reserved) const;

    GetLinkByErrorFn getLinkByError = nullptr;
    GetRawInfoByErrorFn getRawInfoByError = nullptr;
    GetLinkByRawInfoFn getLinkByRawInfo = nullptr;

private:
    HMODULE module_ = nullptr;
};

// kb_link.dll in the folder of the running program, where a host ships it.
std::wstring LibraryBesideProgram();

// The link the library makes for an empty record and a default product.
std::string LinkForEmptyRecord(const LoadedLibrary& library);

}  // namespace KbLinkWindowsTest

#endif  // KB_LINK_TESTS_WINDOWS_LOADED_LIBRARY_H
