// Loads the built shared library as a host would, to see what its load and
// unload do.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "kb_link.h"
#include "support/link_reading.h"

namespace {

using GetLinkByRawInfoFn = decltype(&KbLink::GetLinkByRawInfo);

// The exported name under the Itanium C++ ABI with the C++11 string type. Only
// the three operations leave the library, so this is also what a host links to.
constexpr const char* kGetLinkByRawInfo =
    "_ZN6KbLink16GetLinkByRawInfoERNS_7RawInfoERNSt7__cxx1112basic_stringIcSt11char_"
    "traitsIcESaIcEEERKNS_15ProductPropertyE";

class LoadedLibrary {
public:
    LoadedLibrary() : handle_(dlopen(KB_LINK_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() { Close(); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }

    GetLinkByRawInfoFn GetLinkByRawInfo() const {
        return reinterpret_cast<GetLinkByRawInfoFn>(dlsym(handle_, kGetLinkByRawInfo));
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

TEST(LibraryLifecycleLinux, OneLoadKeepsItsInstanceIdentifier) {
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded()) << DlError();
    EXPECT_EQ(ValueOf(MachineRecordsThrough(library), 14), ValueOf(MachineRecordsThrough(library), 14));
}

}  // namespace
