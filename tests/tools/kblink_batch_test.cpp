// `kblink decode --batch` as a log follower runs it: a pipe in, a pipe out,
// each report out before the next line comes in, memory flat however long
// the input, and progress on standard error when that is a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tool_runner.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The full run in a plain build; a sanitizer makes each line some ten times
// dearer and holds freed memory back, so there the run is shorter and its
// memory is not judged.
constexpr std::size_t kLines = kSanitized ? 20'000 : 1'000'000;
constexpr long kMostKilobytes = 64 * 1024;

// A kblink child with its standard streams on the given descriptors.
struct Child {
    pid_t pid = -1;
    int in = -1;   // the child's standard input, to write
    int out = -1;  // its standard output, to read
};

Child StartBatch(int errorFd) {
    int input[2];
    int output[2];
    EXPECT_EQ(::pipe(input), 0);
    EXPECT_EQ(::pipe(output), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
        for (int fd : {input[0], input[1], output[0], output[1], errorFd}) ::close(fd);
        ::execl(KBLINK_PATH, KBLINK_PATH, "decode", "--batch", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    return {pid, input[1], output[0]};
}

bool WriteAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t written = ::write(fd, text.data() + at, text.size() - at);
        if (written <= 0) return false;
        at += static_cast<std::size_t>(written);
    }
    return true;
}

// Reads from `fd` until a whole line arrived or 30 s passed.
std::string FirstLine(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) == 1) {
            char block[4096];
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got <= 0) break;
            text.append(block, static_cast<std::size_t>(got));
        }
    }
    return text;
}

std::size_t CountLines(int fd, std::string& lastLine) {
    std::size_t lines = 0;
    char block[65536];
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) {
        for (ssize_t i = 0; i < got; ++i) {
            if (block[i] == '\n') {
                ++lines;
                lastLine.clear();
            } else if (lastLine.size() < 200) {
                lastLine += block[i];
            }
        }
    }
    return lines;
}

std::string Link() {
    const KbLinkToolTest::RunResult made = KbLinkToolTest::RunKblink({"link", "--code", "5", "--text", "Disk full"});
    EXPECT_EQ(made.exitCode, 0);
    return made.out.substr(0, made.out.find('\n'));
}

TEST(KblinkDecodeBatch, StreamsThroughAPipeInFlatMemory) {
    if (kSanitized) {
        std::cout << "sanitized build: " << kLines << " lines, memory not judged\n";
    }
    const std::string line = Link() + "\n";
    const int errorFd = ::open(KbLinkToolTest::ScratchPath("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(errorFd, 0);
    ::signal(SIGPIPE, SIG_IGN);
    const Child child = StartBatch(errorFd);
    ::close(errorFd);

    // One line in, and its report comes out while the input is still open.
    ASSERT_TRUE(WriteAll(child.in, line));
    const std::string first = FirstLine(child.out);
    ASSERT_NE(first.find('\n'), std::string::npos) << "no report before the input ended";
    EXPECT_EQ(first.rfind("{\"format\":\"kb_link-decoded\"", 0), 0u) << first;
    std::size_t lines = static_cast<std::size_t>(std::count(first.begin(), first.end(), '\n'));

    std::thread writer([&] {
        std::string block;
        for (int i = 0; i < 1000; ++i) block += line;
        std::size_t left = kLines - 1;
        while (left > 0) {
            const std::size_t now = std::min<std::size_t>(left, 1000);
            if (!WriteAll(child.in, now == 1000 ? block : block.substr(0, now * line.size()))) break;
            left -= now;
        }
        ::close(child.in);
    });
    std::string lastLine;
    lines += CountLines(child.out, lastLine);
    writer.join();
    ::close(child.out);

    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child.pid, &status, 0, &usage), child.pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << KbLinkToolTest::ReadFile(KbLinkToolTest::ScratchPath("err"));
    EXPECT_EQ(lines, kLines);
    EXPECT_TRUE(lastLine.empty()) << "the output ends inside a line";
    // Standard error is a file, not a terminal: no progress on it.
    EXPECT_EQ(KbLinkToolTest::ReadFile(KbLinkToolTest::ScratchPath("err")), "");
    std::cout << "peak resident memory of kblink over " << kLines << " lines: " << usage.ru_maxrss << " KiB\n";
    if (!kSanitized) {
        EXPECT_LT(usage.ru_maxrss, kMostKilobytes);
    }
}

// The input is read in blocks of whatever has arrived: a line that arrives in
// pieces is read whole once its line feed comes, and a last line without one
// is read at the end of the input.
TEST(KblinkDecodeBatch, ReadsLinesThatArriveInPiecesAndALastLineWithoutALineFeed) {
    const std::string link = Link();
    const int errorFd = ::open(KbLinkToolTest::ScratchPath("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(errorFd, 0);
    ::signal(SIGPIPE, SIG_IGN);
    const Child child = StartBatch(errorFd);
    ::close(errorFd);

    const std::size_t half = link.size() / 2;
    ASSERT_TRUE(WriteAll(child.in, link.substr(0, half)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(WriteAll(child.in, link.substr(half) + "\n"));
    const std::string first = FirstLine(child.out);
    EXPECT_EQ(first.rfind("{\"format\":\"kb_link-decoded\"", 0), 0u) << first;

    ASSERT_TRUE(WriteAll(child.in, link));
    ::close(child.in);
    std::string rest;
    char block[4096];
    for (ssize_t got; (got = ::read(child.out, block, sizeof block)) > 0;) rest.append(block, static_cast<std::size_t>(got));
    ::close(child.out);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << first << rest;
    const std::string all = first + rest;
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2) << all;
    EXPECT_EQ(all.find("\"fault\""), std::string::npos) << all;
}

TEST(KblinkDecodeBatch, ShowsTheCountAndRateOnATerminal) {
    int terminal = -1;
    int side = -1;
    ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    ::signal(SIGPIPE, SIG_IGN);
    const Child child = StartBatch(side);
    ::close(side);
    const std::string line = Link() + "\n";
    ASSERT_TRUE(WriteAll(child.in, line));
    FirstLine(child.out);
    // Past the first second, the next line's report brings the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(WriteAll(child.in, line));
    ::close(child.in);
    std::string lastLine;
    EXPECT_EQ(CountLines(child.out, lastLine), 1u);
    ::close(child.out);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string shown;
    char block[4096];
    for (pollfd ready{terminal, POLLIN, 0}; ::poll(&ready, 1, 200) == 1;) {
        const ssize_t got = ::read(terminal, block, sizeof block);
        if (got <= 0) break;
        shown.append(block, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    EXPECT_NE(shown.find("kblink: 2 lines, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" lines/s"), std::string::npos) << shown;
}

}  // namespace
