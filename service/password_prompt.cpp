#include "password_prompt.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <iterator>

namespace KbLinkServe {
namespace {

constexpr int kTerminal = STDIN_FILENO;

// The settings to restore: read by the signal handler, so a plain global.
termios gSavedTerminal;

const int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

extern "C" void RestoreEchoAndRaise(int signalNumber) {
    // Both calls are async-signal-safe. SIGTSTP stops the process with the
    // echo back on; it stays on when the process continues, as it would for
    // any other program that was stopped at a prompt.
    tcsetattr(kTerminal, TCSANOW, &gSavedTerminal);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Turns the terminal's echo off for its lifetime. The line break is still
// echoed (ECHONL), so the next prompt starts on a line of its own.
class EchoOff {
public:
    EchoOff() {
        active_ = tcgetattr(kTerminal, &gSavedTerminal) == 0;
        if (!active_) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = RestoreEchoAndRaise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
            sigaction(kRestoringSignals[i], &action, &previous_[i]);
        }
        termios quiet = gSavedTerminal;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(kTerminal, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (!active_) {
            return;
        }
        tcsetattr(kTerminal, TCSAFLUSH, &gSavedTerminal);
        for (std::size_t i = 0; i < std::size(kRestoringSignals); ++i) {
            sigaction(kRestoringSignals[i], &previous_[i], nullptr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool active_ = false;
    struct sigaction previous_[std::size(kRestoringSignals)] {};
};

// One line of the terminal, read byte by byte so that nothing typed after it
// is taken from the terminal into a buffer; nothing at the end of input.
std::optional<std::string> ReadTerminalLine() {
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t got = read(kTerminal, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

std::string WithoutCarriageReturn(std::string line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

PasswordEntry AskTwice(std::ostream& prompt) {
    const EchoOff echoOff;
    prompt << "Password: " << std::flush;
    const std::optional<std::string> first = ReadTerminalLine();
    if (!first || first->empty()) {
        return {std::nullopt, "the password was empty"};
    }
    prompt << "Password again: " << std::flush;
    const std::optional<std::string> second = ReadTerminalLine();
    if (second != first) {
        return {std::nullopt, "the two passwords differ"};
    }
    return {first, {}};
}

}  // namespace

PasswordEntry ReadPasswordToHash(std::ostream& prompt) {
    if (isatty(kTerminal)) {
        return AskTwice(prompt);
    }
    std::string line;
    std::getline(std::cin, line);
    line = WithoutCarriageReturn(std::move(line));
    if (line.empty()) {
        return {std::nullopt, "--hash-password reads the password from standard input; it was empty"};
    }
    return {line, {}};
}

}  // namespace KbLinkServe
