// A host program for kb_link.dll: it loads the DLL at run time, as an application
// does, and reads what the DLL reports back through the service's own decoder.
// The Windows test script runs it in prepared Wine prefixes and compares its
// output with what each prefix was set up to show; the checks that need no
// particular prefix are CTest tests.
//
//   windows_host_probe COMMAND [kb_link.dll]
//
// The DLL defaults to the one beside this program.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "entry_watch.h"
#include "kb_link_decoder.h"
#include "exit_observer.h"
#include "loaded_library.h"
#include "release_counter.h"
#include "support/fake_error.h"

namespace KbLinkWindowsTest {
namespace {

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

std::vector<KbLinkDecoder::QueryRecord> RecordsOf(const std::string& link) {
    return KbLinkDecoder::DecodeLink(link, KB_LINK_TEST_BASE_URL, KB_LINK_TEST_KEY).records;
}

std::string ValueOf(const std::string& link, std::uint32_t key) {
    for (const auto& record : RecordsOf(link)) {
        if (record.key == key) {
            return record.value;
        }
    }
    return {};
}

// Printable ASCII as it is, every other byte and the backslash as \xHH, so that a
// value's exact bytes survive the trip through a shell script.
std::string Escaped(const std::string& value) {
    std::string text;
    for (unsigned char c : value) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            text += escape;
        }
    }
    return text;
}

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

bool LooksLikeVersion4Uuid(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen != (text[i] == '-') || (!hyphen && std::strchr("0123456789ABCDEF", text[i]) == nullptr)) {
            return false;
        }
    }
    return text[14] == '4' && std::strchr("89AB", text[19]) != nullptr;
}

// The machine keys of a link, one "key=value" line each, in key order.
int PrintMachineFields(const std::wstring& dll) {
    const std::set<std::uint32_t> machineKeys{1, 2, 3, 4, 12, 13, 14};
    LoadedLibrary library(dll);
    for (const auto& record : RecordsOf(LinkForEmptyRecord(library))) {
        if (machineKeys.count(record.key) != 0) {
            std::printf("%u=%s\n", static_cast<unsigned>(record.key), Escaped(record.value).c_str());
        }
    }
    return kPassed;
}

// Load, unload, load: the unload must tear the library down (it frees what it
// built) and really remove it, and the second load must draw a new identifier.
int CheckReload(const std::wstring& dll) {
    LoadedLibrary first(dll);
    const std::string firstId = ValueOf(LinkForEmptyRecord(first), 14);
    CountReleasesOf(first.Module());
    ResetReleaseCounter();
    first.Unload();
    const LONG releasedAtUnload = *ReleaseCounter();
    const bool gone = GetModuleHandleW(dll.c_str()) == nullptr;

    LoadedLibrary second(dll);
    const std::string secondId = ValueOf(LinkForEmptyRecord(second), 14);

    std::printf("first key 14:  %s\nsecond key 14: %s\nreleases at unload: %ld\nunloaded: %s\n", firstId.c_str(),
                secondId.c_str(), releasedAtUnload, gone ? "yes" : "no");
    const bool passed = LooksLikeVersion4Uuid(firstId) && LooksLikeVersion4Uuid(secondId) && firstId != secondId &&
                        releasedAtUnload > 0 && gone;
    return passed ? kPassed : kFailed;
}

// The head record's "$module" parameter names the file the DLL was loaded from.
bool ModuleParameterIsPath(const std::wstring& dll) {
    LoadedLibrary library(dll);
    std::string link;
    library.getLinkByError(KbLinkTest::MakeFakeError(0x1A), link, KbLink::ProductProperty{});
    const auto records = KbLinkDecoder::DecodeErrorBlob(ValueOf(link, 11));
    std::string module = "(none)";
    for (const auto& param : records.at(0).params) {
        if (param.name == "$module" && param.tag == 'W') {
            module = param.text;
        }
    }
    std::printf("loaded from: %s\n$module:     %s\n", Utf8(dll).c_str(), module.c_str());
    return module == Utf8(dll);
}

// Once as loaded, and once from a copy in a folder whose name is not ASCII, so the
// path is seen to be the DLL's own (not the program's) and to arrive as UTF-8.
int CheckModuleParameter(const std::wstring& dll) {
    const std::wstring folder = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"m\u00F3dulo \u00DCnic\u00F8de";
    const std::wstring copy = folder + L"\\kb_link.dll";
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!CopyFileW(dll.c_str(), copy.c_str(), FALSE)) {
        throw std::runtime_error("cannot copy the DLL, error " + std::to_string(GetLastError()));
    }
    const bool passed = ModuleParameterIsPath(dll) && ModuleParameterIsPath(copy);
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
    return passed ? kPassed : kFailed;
}

// An exception thrown by the host's error operation, inside a call into the DLL,
// unwinds through the DLL's frames and arrives here as the type that was thrown.
int CheckHostExceptionCrossesDll(const std::wstring& dll) {
    LoadedLibrary library(dll);
    KbLinkTest::FakeContent content;
    content.code = 0x1A;
    content.failIn = KbLinkTest::FailingOp::GetText;
    const Common::Error error = KbLinkTest::MakeFakeError(content);
    std::string link;
    try {
        library.getLinkByError(error, link, KbLink::ProductProperty{});
    } catch (const KbLinkTest::HostFailure&) {
        std::printf("the host's exception reached the host\n");
        return kPassed;
    } catch (...) {
        std::printf("an exception of another type reached the host\n");
        return kFailed;
    }
    std::printf("no exception reached the host\n");
    return kFailed;
}

// Written from the exit observer's detach notification, once the loader has
// told kb_link.dll that the process ends. The C runtime's streams may already be
// closed by then, so the lines go straight to the standard output handle.
void ReportExit() {
    const DetachSeen& seen = DetachOfWatchedModule();
    char text[160];
    const int length = std::snprintf(text, sizeof text,
                                     "kb_link.dll detached at exit: %s, answered %ld\nreleases after exit: %ld\n",
                                     seen.called && seen.atExit ? "yes" : "no", static_cast<long>(seen.result),
                                     static_cast<long>(*ReleaseCounter()));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

// Returns from main with the DLL still loaded. The exit observer then reports
// whether the loader delivered the exit to the DLL and how many releases the DLL
// made after main returned; with no teardown at process exit there are none.
// With `tearDownFirst` the probe first runs the DLL's teardown itself, through
// its entry point as an explicit unload would, to show that the count does see
// a teardown.
int ExitWithLibraryLoaded(const std::wstring& dll, bool tearDownFirst) {
    LoadedLibrary library(dll);
    std::printf("key 14 before exit: %s\n", ValueOf(LinkForEmptyRecord(library), 14).c_str());
    std::fflush(stdout);
    CountReleasesOf(library.Module());
    WatchEntryPoint(library.Module());
    CallAtProcessExit(ReportExit);
    ResetReleaseCounter();
    if (tearDownFirst) {
        library.CallEntryPoint(DLL_PROCESS_DETACH, nullptr);
    }
    library.Keep();
    return kPassed;
}

int PrintUiLanguage() {
    std::printf("0x%04X\n", static_cast<unsigned>(GetSystemDefaultUILanguage()));
    return kPassed;
}

// What GetVersionExA tells a program without a compatibility manifest, such as
// this one: the value the library's key 3 would carry without RtlGetVersion.
int PrintGetVersionExA() {
    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof version;
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
        return kFailed;
    }
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
    std::printf("%lu.%lu.%lu\n", version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber);
    return kPassed;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: windows_host_probe COMMAND [kb_link.dll]\n"
                 "  fields               the machine keys of a link, one key=value per line\n"
                 "  reload               load, unload, load: a new key 14, and the unload tears down\n"
                 "  module               the error blob's $module is the DLL's path, also from a non-ASCII folder\n"
                 "  host-exception       a host operation's exception reaches the host\n"
                 "  exit                 exit with the DLL loaded; the observer counts its releases\n"
                 "  exit-after-teardown  the same after running the DLL's teardown by hand\n"
                 "  ui-language          GetSystemDefaultUILanguage, as 0xHHHH\n"
                 "  getversionexa        GetVersionExA's major.minor.build\n");
    return kUsage;
}

int Run(const std::wstring& command, const std::wstring& dll) {
    if (command == L"fields") {
        return PrintMachineFields(dll);
    }
    if (command == L"reload") {
        return CheckReload(dll);
    }
    if (command == L"module") {
        return CheckModuleParameter(dll);
    }
    if (command == L"host-exception") {
        return CheckHostExceptionCrossesDll(dll);
    }
    if (command == L"exit" || command == L"exit-after-teardown") {
        return ExitWithLibraryLoaded(dll, command == L"exit-after-teardown");
    }
    if (command == L"ui-language") {
        return PrintUiLanguage();
    }
    if (command == L"getversionexa") {
        return PrintGetVersionExA();
    }
    return Usage();
}

}  // namespace
}  // namespace KbLinkWindowsTest

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || argc > 3) {
        return KbLinkWindowsTest::Usage();
    }
    try {
        const std::wstring dll = argc == 3 ? argv[2] : KbLinkWindowsTest::LibraryBesideProgram();
        return KbLinkWindowsTest::Run(argv[1], dll);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "windows_host_probe: %s\n", e.what());
        return KbLinkWindowsTest::kUsage;
    }
}
