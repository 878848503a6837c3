// Runs exit_host, a host that makes links while its process exits, and checks
// that a late call sees the machine facts main saw and that the exit is clean.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifndef KB_LINK_EXIT_RUNS
#  define KB_LINK_EXIT_RUNS 100
#endif

namespace {

struct Run {
    int status = -1;
    std::string output;
};

Run RunHost(const std::string& host, const std::string& mode, const std::string& library) {
    Run run;
    const std::string command = "'" + host + "' " + mode + " '" + library + "'";
    FILE* const pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, n);
    }
    run.status = pclose(pipe);
    return run;
}

bool ExitedCleanly(const Run& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

// "main LINK\nlate LINK\n" with the same link twice.
void ExpectLateLinkIsMainsLink(const Run& run, const char* what) {
    EXPECT_TRUE(ExitedCleanly(run)) << what << ": status " << run.status;
    const std::size_t lineEnd = run.output.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << what << ": " << run.output;
    const std::string mainLine = run.output.substr(0, lineEnd);
    ASSERT_EQ(mainLine.rfind("main http", 0), 0u) << what << ": " << run.output;
    EXPECT_EQ(run.output, mainLine + "\n" + "late" + mainLine.substr(4) + "\n") << what;
}

const struct Host {
    const char* name;
    const char* path;
    const char* library;
} kHosts[] = {
    {"kb_link, opened with dlopen", KB_LINK_EXIT_HOST_DLOPEN, KB_LINK_SHARED_LIBRARY},
    {"kb_link, linked with the library", KB_LINK_EXIT_HOST_LINKED, KB_LINK_SHARED_LIBRARY},
#ifdef KB_LINK_C_SHARED_LIBRARY
    // kb_link_c exports none of the C++ operations: it must tell by a name of its own.
    {"kb_link_c, opened with dlopen", KB_LINK_EXIT_HOST_C_DLOPEN, KB_LINK_C_SHARED_LIBRARY},
    {"kb_link_c, linked with the library", KB_LINK_EXIT_HOST_C_LINKED, KB_LINK_C_SHARED_LIBRARY},
#endif
};

TEST(ProcessExitLinux, ALateCallGetsTheMachineFactsOfMain) {
    for (const Host& host : kHosts) {
        for (const char* mode : {"destructor", "atexit"}) {
            const std::string what = std::string(host.name) + ", " + mode;
            ExpectLateLinkIsMainsLink(RunHost(host.path, mode, host.library), what.c_str());
        }
    }
}

TEST(ProcessExitLinux, ThreadsStillMakingLinksDoNotSpoilTheExit) {
    constexpr int kRuns = KB_LINK_EXIT_RUNS;
    for (const Host& host : kHosts) {
        int clean = 0;
        for (int i = 0; i < kRuns; ++i) {
            clean += ExitedCleanly(RunHost(host.path, "threads", host.library)) ? 1 : 0;
        }
        EXPECT_EQ(clean, kRuns) << host.name;
    }
}

}  // namespace
