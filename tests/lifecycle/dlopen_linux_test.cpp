// Loads the built shared library as a host would, to see what its load and
// unload do.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>

#include "common/error_record.h"
#include "kb_link_decoder.h"
#include "kb_link.h"
#include "support/link_reading.h"

namespace {

using GetLinkByRawInfoFn = decltype(&KbLink::GetLinkByRawInfo);
using GetLinkByErrorFn = decltype(&KbLink::GetLinkByError);
using LibraryVersionFn = decltype(&KbLink::LibraryVersion);

// The exported name under the Itanium C++ ABI with the C++11 string type. Only
// the three operations and the version leave the library, so this is also what
// a host links to.
constexpr const char* kGetLinkByRawInfo =
    "_ZN6KbLink16GetLinkByRawInfoERNS_7RawInfoERNSt7__cxx1112basic_stringIcSt11char_"
    "traitsIcESaIcEEERKNS_15ProductPropertyE";
constexpr const char* kGetLinkByError =
    "_ZN6KbLink14GetLinkByErrorERKN6Common5ErrorERNSt7__cxx1112basic_stringIcSt11char_"
    "traitsIcESaIcEEERKNS_15ProductPropertyE";
constexpr const char* kLibraryVersion = "_ZN6KbLink14LibraryVersionEv";

class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* path = KB_LINK_SHARED_LIBRARY) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() { Close(); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }

    GetLinkByRawInfoFn GetLinkByRawInfo() const {
        return reinterpret_cast<GetLinkByRawInfoFn>(dlsym(handle_, kGetLinkByRawInfo));
    }
    GetLinkByErrorFn GetLinkByError() const {
        return reinterpret_cast<GetLinkByErrorFn>(dlsym(handle_, kGetLinkByError));
    }
    LibraryVersionFn LibraryVersion() const {
        return reinterpret_cast<LibraryVersionFn>(dlsym(handle_, kLibraryVersion));
    }

    int Close() {
        const int result = handle_ != nullptr ? dlclose(handle_) : 0;
        handle_ = nullptr;
        return result;
    }

private:
    void* handle_;
};

std::string DlError() {
    const char* message = dlerror();
    return message != nullptr ? message : "";
}

// The machine records of a link made from an empty record.
std::vector<KbLinkDecoder::QueryRecord> MachineRecordsThrough(const LoadedLibrary& library) {
    const GetLinkByRawInfoFn getLink = library.GetLinkByRawInfo();
    if (getLink == nullptr) {
        ADD_FAILURE() << "GetLinkByRawInfo is not exported: " << DlError();
        return {};
    }
    KbLink::RawInfo info;
    std::string link;
    getLink(info, link, KbLink::ProductProperty{});
    return KbLinkTest::RecordsOf(link);
}

std::string ValueOf(const std::vector<KbLinkDecoder::QueryRecord>& records, unsigned key) {
    for (const auto& record : records) {
        if (record.key == key) {
            return record.value;
        }
    }
    return {};
}

TEST(LibraryLifecycleLinux, ReloadBuildsAFreshInstanceIdentifier) {
    std::string instances[2];
    for (std::string& instance : instances) {
        LoadedLibrary library;
        ASSERT_TRUE(library.loaded()) << DlError();
        const auto records = MachineRecordsThrough(library);
        EXPECT_EQ(ValueOf(records, 1), "Linux");
        EXPECT_FALSE(ValueOf(records, 2).empty());
        EXPECT_FALSE(ValueOf(records, 4).empty());
        instance = ValueOf(records, 14);
        ASSERT_EQ(instance.size(), 36u);
        EXPECT_EQ(instance[14], '4') << instance;
        ASSERT_EQ(library.Close(), 0) << DlError();
        // Unloading must really remove the library, or the next load would
        // find the old state.
        EXPECT_EQ(dlopen(KB_LINK_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library stayed loaded after dlclose";
    }
    EXPECT_NE(instances[0], instances[1]);
}

// Run with the leak checker on, this also shows that an unload frees what the
// load built.
TEST(LibraryLifecycleLinux, ManyLoadsAndUnloadsEachBuildTheirOwnState) {
    constexpr int kCycles = 1000;
    std::set<std::string> instances;
    for (int i = 0; i < kCycles; ++i) {
        LoadedLibrary library;
        ASSERT_TRUE(library.loaded()) << DlError();
        instances.insert(ValueOf(MachineRecordsThrough(library), 14));
        ASSERT_EQ(library.Close(), 0) << DlError();
    }
    EXPECT_EQ(instances.size(), static_cast<std::size_t>(kCycles));
}

std::string RealFolder(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.substr(0, path.rfind('/')).c_str(), resolved) != nullptr ? resolved : "";
}

std::string WorkingFolder() {
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) != nullptr ? folder : "";
}

// The head record's "$module" value in a link made through `library`.
std::string ModuleParameter(const LoadedLibrary& library) {
    std::string link;
    library.GetLinkByError()(Common::MakeError(0x1A, u"x"), link, KbLink::ProductProperty{});
    for (const auto& record : KbLinkTest::RecordsOf(link)) {
        if (record.key == 11) {
            const auto blob = KbLinkDecoder::DecodeErrorBlob(record.value);
            for (const auto& param : blob.at(0).params) {
                if (param.name == "$module") {
                    return param.text;
                }
            }
        }
    }
    return "(none)";
}

// The loader keeps a relative name as it was given; the library names its file
// by the absolute path, as resolved when it was loaded.
TEST(LibraryLifecycleLinux, ModuleIsAbsoluteAfterARelativeLoad) {
    const std::string library = KB_LINK_SHARED_LIBRARY;
    const std::string folder = RealFolder(library);
    const std::string name = library.substr(library.rfind('/') + 1);
    const std::string parent = folder.substr(0, folder.rfind('/'));
    const std::string child = folder.substr(folder.rfind('/') + 1);
    const std::string before = WorkingFolder();
    const struct {
        const char* how;
        std::string workingFolder;
        std::string relative;
    } cases[] = {
        {"from its folder", folder, "./" + name},
        {"through dot segments", folder, "../" + child + "/./" + name},
        {"from the parent", parent, child + "/" + name},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chdir(c.workingFolder.c_str()), 0) << c.how;
        LoadedLibrary loaded(c.relative.c_str());
        ASSERT_TRUE(loaded.loaded()) << c.how << ": " << DlError();
        // A later change of folder must not change the path either.
        ASSERT_EQ(::chdir("/"), 0);
        EXPECT_EQ(ModuleParameter(loaded), folder + "/" + name) << c.how;
        ASSERT_EQ(loaded.Close(), 0) << DlError();
    }
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST(LibraryLifecycleLinux, OneLoadKeepsItsInstanceIdentifier) {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded()) << DlError();
    EXPECT_EQ(ValueOf(MachineRecordsThrough(library), 14), ValueOf(MachineRecordsThrough(library), 14));
}

// A host tells which library it loaded by asking it: the answer is the version
// the library was built as, which here is the header's.
TEST(LibraryLifecycleLinux, TheLoadedLibraryTellsItsVersion) {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded()) << DlError();
    const LibraryVersionFn libraryVersion = library.LibraryVersion();
    ASSERT_NE(libraryVersion, nullptr) << "LibraryVersion is not exported: " << DlError();
    const KbLink::LibraryVersionInfo version = libraryVersion();
    EXPECT_EQ(version.major, static_cast<std::uint32_t>(KB_LINK_VERSION_MAJOR));
    EXPECT_EQ(version.minor, static_cast<std::uint32_t>(KB_LINK_VERSION_MINOR));
    EXPECT_EQ(version.patch, static_cast<std::uint32_t>(KB_LINK_VERSION_PATCH));
    EXPECT_EQ(version.number, static_cast<std::uint32_t>(KB_LINK_VERSION));
    ASSERT_NE(version.text, nullptr);
    EXPECT_STREQ(version.text, KB_LINK_VERSION_STRING);
}

}  // namespace
