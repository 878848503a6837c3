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

// The signals that end the process at the prompt, after the echo is back on.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreEchoAndRaise(int signalNumber) {
    // All three calls are async-signal-safe; the raised signal is delivered,
    // with its default action, once the handler returns.
    tcsetattr(kTerminal, TCSANOW, &gSavedTerminal);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Turns the terminal's echo off for its lifetime. The line break is still
// echoed (ECHONL), so the next prompt starts on a line of its own. A stop
// (Ctrl-Z) is ignored meanwhile: the shell would show the next input with
// the echo still off, or the program would have to turn it off again on
// continuing, in the middle of a password.
class EchoOff {
public:
    EchoOff() {
        saved_ = tcgetattr(kTerminal, &gSavedTerminal) == 0;
        if (!saved_) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = RestoreEchoAndRaise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &action, &previousEnding_[i]);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGTSTP, &ignore, &previousStop_);
        termios quiet = gSavedTerminal;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        quiet_ = tcsetattr(kTerminal, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (!saved_) {
            return;
        }
        tcsetattr(kTerminal, TCSAFLUSH, &gSavedTerminal);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &previousEnding_[i], nullptr);
        }
        sigaction(SIGTSTP, &previousStop_, nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool quiet() const { return quiet_; }

private:
    bool saved_ = false;
    bool quiet_ = false;
    struct sigaction previousEnding_[std::size(kEndingSignals)] {};
    struct sigaction previousStop_ {};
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
    if (!echoOff.quiet()) {
        return {std::nullopt, "the terminal's echo cannot be turned off; pipe the password in instead"};
    }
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
