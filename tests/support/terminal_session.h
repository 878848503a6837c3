// A program run with standard input and standard error on a pseudo-terminal
// of its own, its controlling terminal, and standard output in a file: as a
// person runs it at a terminal with `> file`. POSIX only.
#ifndef KB_LINK_TESTS_SUPPORT_TERMINAL_SESSION_H
#define KB_LINK_TESTS_SUPPORT_TERMINAL_SESSION_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace KbLinkTest {

// `args` starts with the program's path; the program is killed, if still
// running, when the session ends. Link with -lutil.
class TerminalSession {
public:
    TerminalSession(std::vector<std::string> args, const std::string& outPath) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            return;
        }
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(slave_, STDERR_FILENO);
            close(master_);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out);
    }
    ~TerminalSession() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        close(slave_);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool started() const { return pid_ > 0; }

    // Reads what the terminal shows until `text` appears; false after 10 s.
    bool WaitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (shown_.find(text, consumed_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) {
                if (std::chrono::steady_clock::now() > deadline) {
                    return false;
                }
            }
        }
        consumed_ = shown_.find(text, consumed_) + text.size();
        return true;
    }

    void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    // What the terminal reports now, as the program left it.
    bool Echoes() const {
        termios settings{};
        tcgetattr(slave_, &settings);
        return (settings.c_lflag & ECHO) != 0;
    }

    // The wait status once it ended within 10 s, else -1 (and it is killed).
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            ReadSome(10);
        }
        pid_ = -1;
        while (ReadSome(0)) {
        }
        return status;
    }

    const std::string& shown() const { return shown_; }

private:
    bool ReadSome(int timeoutMs) {
        pollfd poller{master_, POLLIN, 0};
        if (poll(&poller, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        shown_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    std::string shown_;
    std::size_t consumed_ = 0;
};

}  // namespace KbLinkTest

#endif  // KB_LINK_TESTS_SUPPORT_TERMINAL_SESSION_H
