// A host that asks the library for a link while the process is exiting, the way
// a last crash report does. It opens the library with dlopen, or is linked with it
// when built with KB_LINK_EXIT_HOST_LINKED, and prints the link it got in main
// ("main ...") and the one it got late ("late ..."); the same machine facts give
// the same link, byte for byte.
//
//   exit_host destructor LIBRARY   from a static destructor, after main
//   exit_host atexit LIBRARY       from an exit handler registered before the load
//   exit_host threads LIBRARY      four threads keep making links while main returns
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kb_link.h"

namespace {

using GetLinkByRawInfoFn = decltype(&KbLink::GetLinkByRawInfo);

constexpr const char* kGetLinkByRawInfo =
    "_ZN6KbLink16GetLinkByRawInfoERNS_7RawInfoERNSt7__cxx1112basic_stringIcSt11char_"
    "traitsIcESaIcEEERKNS_15ProductPropertyE";

GetLinkByRawInfoFn gGetLink = nullptr;

GetLinkByRawInfoFn OpenLibrary([[maybe_unused]] const char* path) {
#ifdef KB_LINK_EXIT_HOST_LINKED
    return &KbLink::GetLinkByRawInfo;
#else
    void* const library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        std::exit(2);
    }
    return reinterpret_cast<GetLinkByRawInfoFn>(dlsym(library, kGetLinkByRawInfo));
#endif
}

std::string Link() {
    KbLink::RawInfo info;
    std::string link;
    gGetLink(info, link, KbLink::ProductProperty{});
    return link;
}

void PrintLate() {
    std::printf("late %s\n", Link().c_str());
    std::fflush(stdout);
}

bool gLateFromDestructor = false;

// Constructed before main, so before the library is opened: its destructor runs
// after every exit handler the library's load registered.
struct LateCaller {
    ~LateCaller() {
        if (gLateFromDestructor) {
            PrintLate();
        }
    }
} gLateCaller;

[[noreturn]] void KeepMakingLinks() {
    for (;;) {
        const std::string link = Link();
        if (link.empty()) {
            std::abort();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: exit_host destructor|atexit|threads LIBRARY\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "atexit") {
        std::atexit(PrintLate);
    }
    gLateFromDestructor = mode == "destructor";
    gGetLink = OpenLibrary(argv[2]);
    if (gGetLink == nullptr) {
        std::fprintf(stderr, "GetLinkByRawInfo is not exported\n");
        return 2;
    }
    std::printf("main %s\n", Link().c_str());
    std::fflush(stdout);
    if (mode == "threads") {
        for (int i = 0; i < 4; ++i) {
            std::thread(KeepMakingLinks).detach();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}
