#include "tool_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace KbLinkToolTest {
namespace {

namespace fs = std::filesystem;

// KBLINK_BINARY overrides the built path, for runs where the test sees the
// file system differently from the build (an emulator, a copied tree).
std::string BinaryPath() {
    const char* path = std::getenv("KBLINK_BINARY");
    return path != nullptr ? path : KBLINK_PATH;
}

std::string Quoted(const std::string& arg) {
    EXPECT_EQ(arg.find_first_of("\"$%`"), std::string::npos) << "cannot pass " << arg;
    return " \"" + arg + "\"";
}

// std::system gives the wait status on POSIX systems, the exit code in its
// second byte and a signal number in its low bits, but the exit code itself on
// Windows; the build says which by KBLINK_STATUS_SHIFT.
int ExitCodeOf(int status) {
    const int signalBits = (1 << KBLINK_STATUS_SHIFT) - 1;
    if ((status & signalBits) != 0) {
        return -1;
    }
    return status >> KBLINK_STATUS_SHIFT;
}

// Standard output is a text stream, which writes each line break as CR LF on
// Windows; the tests compare lines.
std::string WithLineFeeds(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    return text;
}

}  // namespace

std::string ScratchPath(const std::string& name) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = fs::current_path() / "kblink_scratch" / test->test_suite_name() / test->name();
    fs::create_directories(folder);
    return (folder / name).string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    ASSERT_TRUE(file.good()) << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

RunResult RunKblink(const std::vector<std::string>& args, const std::string& input) {
    static int runs = 0;
    const std::string stem = ScratchPath("run" + std::to_string(++runs));
    WriteFile(stem + ".in", input);

    const std::string binary = BinaryPath();
    // The program path stays unquoted: Windows' command processor strips a
    // leading quote and the last one of a command line that starts with a quote.
    EXPECT_EQ(binary.find(' '), std::string::npos) << "the kblink path holds a space";
    std::string command = binary;
    for (const std::string& arg : args) {
        command += Quoted(arg);
    }
    command += " <" + Quoted(stem + ".in") + " >" + Quoted(stem + ".out") + " 2>" + Quoted(stem + ".err");

    RunResult result;
    result.exitCode = ExitCodeOf(std::system(command.c_str()));
    result.out = WithLineFeeds(ReadFile(stem + ".out"));
    result.err = WithLineFeeds(ReadFile(stem + ".err"));
    return result;
}

}  // namespace KbLinkToolTest
