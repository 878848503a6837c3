// kblink where the output is lost or the system refuses a read: a full device,
// a file-size limit, a special file. These need a POSIX shell and devices.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

using KbLinkToolTest::ReadFile;
using KbLinkToolTest::ScratchPath;
using KbLinkToolTest::WriteFile;

// Files of at most 512 bytes, and a write beyond fails instead of ending the process.
const char* const kSizeLimit = "ulimit -f 1; trap '' XFSZ;";

struct Outcome {
    int exitCode = -1;
    std::string err;
};

// Runs kblink through the shell after `setup` (shell commands), with standard
// output to `out`. A signal ends the run with -1.
Outcome RunWith(const std::string& setup, const std::vector<std::string>& args, const std::string& out) {
    const std::string err = ScratchPath("err");
    std::string command = setup + " exec " KBLINK_PATH;
    for (const std::string& arg : args) {
        command += " '" + arg + "'";
    }
    command += " </dev/null >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    Outcome run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(err);
    return run;
}

std::vector<std::string> LongChain() {
    std::vector<std::string> args = {"--code", "1"};
    for (int i = 0; i < 200; ++i) {
        args.insert(args.end(), {"--cause", std::to_string(i + 2)});
    }
    return args;
}

std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(KblinkOutput, ALostWriteToStandardOutputIsExitOne) {
    const std::string record = ScratchPath("record.json");
    WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1})");
    const std::string link = ScratchPath("link.txt");
    ASSERT_EQ(RunWith("", {"link", "--code", "5"}, link).exitCode, 0);
    const std::string linkText = ReadFile(link).substr(0, ReadFile(link).find('\n'));

    const std::vector<std::vector<std::string>> commands = {
        {"link", "--code", "5"}, {"capture", "--code", "5"}, {"from-raw", record}, {"decode", linkText},
        {"decode", "--json", linkText}, {"machine"}, {"machine", "--json"}, {"--help"}, {"link", "--help"},
    };
    for (const auto& args : commands) {
        const Outcome full = RunWith("", args, "/dev/full");
        EXPECT_EQ(full.exitCode, 1) << args[0];
        EXPECT_NE(full.err.find("kblink: io: cannot write to standard output"), std::string::npos) << full.err;

    }

    // A file-size limit, with its signal ignored as many service managers do,
    // lets the write fail part of the way.
    const Outcome limited = RunWith(kSizeLimit, Joined({"link"}, LongChain()), ScratchPath("limited.out"));
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_NE(limited.err.find("kblink: io: cannot write to standard output"), std::string::npos) << limited.err;
}

TEST(KblinkOutput, AFailedWriteOfTheOutputFileLeavesTheOldFileAsItWas) {
    const std::string folder = ScratchPath("out");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string record = folder + "/record.json";
    ASSERT_EQ(RunWith("", {"capture", "--code", "7", "-o", record}, ScratchPath("out.txt")).exitCode, 0);
    const std::string old = ReadFile(record);
    ASSERT_FALSE(old.empty());

    const Outcome limited =
        RunWith(kSizeLimit, Joined({"capture", "-o", record}, LongChain()), ScratchPath("out.txt"));
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_NE(limited.err.find("kblink: io: cannot write " + record), std::string::npos) << limited.err;
    EXPECT_EQ(ReadFile(record), old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"record.json"});
}

TEST(KblinkInput, ASpecialFileThatRefusesToBeReadIsExitOne) {
    const std::string record = ScratchPath("record.json");
    WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1})");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"from-raw", record, "--log", "/proc/self/mem"},
             {"from-raw", "/proc/self/mem"},
             {"link", "--input", "/proc/self/mem"},
         }) {
        const Outcome run = RunWith("", args, ScratchPath("out.txt"));
        EXPECT_EQ(run.exitCode, 1) << args.back();
        EXPECT_NE(run.err.find("kblink: io: cannot read /proc/self/mem: "), std::string::npos) << run.err;
        EXPECT_TRUE(ReadFile(ScratchPath("out.txt")).empty());
    }
}

}  // namespace
