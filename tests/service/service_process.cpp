/*
 * Runs the program at KBLINK_PATH as a child process for tests, either once to completion or as a
 * service on a loopback port, and talks to that service over plain sockets. Input, output and logs
 * pass through files in a per-test scratch folder, so the calls that start a child need a running
 * test. A service picks its own port, which is read back from its log before any client can
 * connect. The remaining helpers read a process's memory, threads and descriptors from /proc and
 * raise this process's descriptor limit.
 */
#include "service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace KbLinkServeTest {
namespace {

namespace fs = std::filesystem;

// Polls every 10 ms because waitpid has no timeout of its own. Exit codes run from 0 to 255, so -1
// can stand for both death by signal and a child killed at the limit.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL can't be ignored, so this blocking wait ends soon, and it reaps the child so
            // no zombie stays behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& in, const std::string& out,
            const std::string& err, const std::string& folder = {}) {
    std::vector<std::string> all{KBLINK_PATH};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers refer to the strings in `all`, which must not change or go away before
    // posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!folder.empty()) {
        // File actions run in the order they were added, so the three files are opened before the
        // child changes folder.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

// Suite and test name give each test its own folder. Call it only while a test runs, since
// current_test_info() is null otherwise.
std::string ScratchFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = fs::current_path() / "serve_scratch" / test->test_suite_name() / test->name();
    fs::create_directories(folder);
    return folder.string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    // A failed ASSERT returns from this function only; the caller carries on with the test marked
    // as failed.
    ASSERT_TRUE(file.good()) << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The counter keeps several runs in one test apart: run1.in, run1.out, run1.err, then run2. The
// child also works in the scratch folder, so relative paths in args resolve there.
ToolResult RunKblink(const std::vector<std::string>& args, const std::string& input) {
    static int runs = 0;
    const std::string base = ScratchFolder() + "/run" + std::to_string(++runs);
    WriteFile(base + ".in", input);
    ToolResult result;
    const pid_t pid = Spawn(args, base + ".in", base + ".out", base + ".err", ScratchFolder());
    if (pid > 0) {
        result.exitCode = WaitExit(pid, std::chrono::seconds(30));
    }
    result.out = ReadFile(base + ".out");
    result.err = ReadFile(base + ".err");
    return result;
}

// Port 0 lets the kernel choose a free port, so services don't collide. If the port isn't logged
// within 10 seconds, pid_ stays set and the destructor still stops the child.
ServiceProcess::ServiceProcess(const std::vector<std::string>& args) {
    static int services = 0;
    const std::string base = ScratchFolder() + "/service" + std::to_string(++services);
    logPath_ = base + ".log";
    WriteFile(base + ".in", "");
    std::vector<std::string> all{"serve", "--listen", "127.0.0.1:0"};
    all.insert(all.end(), args.begin(), args.end());
    // In the test's scratch folder, where the service keeps its default visit store.
    pid_ = Spawn(all, base + ".in", base + ".out", logPath_, ScratchFolder());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string marker = "listening on http";
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        const std::string log = Log();
        const std::size_t at = log.find(marker);
        const std::size_t colon = at == std::string::npos ? at : log.find(':', log.find("://", at) + 3);
        // Waiting for the newline keeps a half-written line from yielding a cut-off port number.
        const std::size_t end = colon == std::string::npos ? colon : log.find('\n', colon);
        if (end != std::string::npos) {
            port_ = std::stoi(log.substr(colon + 1, end - colon - 1));
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so its pid may be reused and must not be signalled
            // later.
            pid_ = -1;  // it refused to start; the log says why
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A service still running is stopped here, and must exit 0 too: a sanitizer's
// report at exit shows as another status.
ServiceProcess::~ServiceProcess() {
    if (pid_ > 0) {
        EXPECT_EQ(Stop(), 0) << Log();
    }
}

int ServiceProcess::Stop() {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    return WaitForExit();
}

// Clears pid_ once the child is reaped, so a later Stop() or the destructor does nothing. A
// service that outlasts 10 seconds is killed and gives -1.
int ServiceProcess::WaitForExit() {
    if (pid_ <= 0) {
        return -1;
    }
    const int code = WaitExit(pid_, std::chrono::seconds(10));
    pid_ = -1;
    return code;
}

// Binding to `source` first lets a test appear as a different loopback client; port 0 there means
// any free port. The timeout covers receives only, and zero means wait forever. The caller owns
// the returned descriptor.
int Connect(int port, const char* source, std::chrono::milliseconds timeout) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) {
        return -1;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // tv_usec must stay below one million, so 1500 ms becomes 1 s and 500000 µs.
    wait.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

bool SendAll(int socket, std::string_view bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test program.
        const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the peer closes, or until an error or the receive timeout; on a connection kept open
// it therefore waits out the timeout.
std::string ReadAll(int socket) {
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = recv(socket, buffer, sizeof buffer, 0)) > 0;) {
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
}

// Reads exactly one reply, so the connection can be used for the next. The header is taken byte by
// byte to avoid swallowing what follows it. A reply cut short gives an empty string.
std::string ReadReply(int socket, bool head) {
    std::string reply;
    char byte;
    while (reply.size() < 4 || reply.compare(reply.size() - 4, 4, "\r\n\r\n") != 0) {
        if (recv(socket, &byte, 1, 0) != 1) {
            return {};
        }
        reply += byte;
    }
    const std::size_t at = reply.find("\r\nContent-Length: ");
    // 18 is the length of the searched text, line break included. A reply to HEAD may announce a
    // length but carries no body, so nothing more is read.
    std::size_t length = at == std::string::npos || head ? 0 : std::stoul(reply.substr(at + 18));
    char buffer[4096];
    while (length > 0) {
        const ssize_t n = recv(socket, buffer, std::min(sizeof buffer, length), 0);
        if (n <= 0) {
            return {};
        }
        reply.append(buffer, static_cast<std::size_t>(n));
        length -= static_cast<std::size_t>(n);
    }
    return reply;
}

namespace {

std::size_t StatusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The colon makes the whole field name match. From "Threads:\t5", stoul skips the tab and
        // returns 5; for VmRSS it stops before the unit. A missing field or process gives 0.
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoul(line.substr(field.size() + 1));
        }
    }
    return 0;
}

}  // namespace

std::size_t ResidentKiB(pid_t pid) { return StatusField(pid, "VmRSS"); }

std::size_t ThreadCount(pid_t pid) { return StatusField(pid, "Threads"); }

// The error_code overloads keep a vanished process from throwing; if the folder can't be opened
// the count is 0.
std::size_t OpenDescriptors(pid_t pid) {
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        ++count;
    }
    return count;
}

bool RaiseDescriptorLimit(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        // The soft limit can rise only to the hard one: with 1024 soft, 4096 hard and 8192 wanted,
        // it becomes 4096 and the result is false.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, wanted);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted;
}

std::string RawExchange(int port, const std::string& request, const char* source) {
    const int socket = Connect(port, source);
    if (socket < 0) {
        return {};
    }
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            // A failed send doesn't end the exchange, because the service may have answered and
            // closed before taking the whole request; that answer is still read below.
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = recv(socket, buffer, sizeof buffer, 0)) > 0;) {
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(socket);
    return reply;
}

}  // namespace KbLinkServeTest
