// kblink where the output is lost or the system refuses a read: a full device,
// a file-size limit, a special file. These need a POSIX shell and devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <iostream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/terminal_session.h"
#include "tool_runner.h"

namespace {

using KbLinkToolTest::ReadFile;
using KbLinkToolTest::RunKblink;
using KbLinkToolTest::RunResult;
using KbLinkToolTest::ScratchPath;
using KbLinkToolTest::WriteFile;

// Files of at most 512 bytes, and a write beyond fails instead of ending the process.
const char* const kSizeLimit = "ulimit -f 1; trap '' XFSZ;";

// Standard output is not kept here, since it goes to the path the caller names. The exit code
// stays -1 unless the process ended by itself.
struct Outcome {
    int exitCode = -1;
    std::string err;
};

// Runs kblink through the shell after `setup` (shell commands), with standard
// output to `out`, started by `launcher` when one is given. A signal ends the
// run with -1.
Outcome RunWith(const std::string& setup, const std::vector<std::string>& args, const std::string& out,
                const std::string& launcher = "") {
    // Every run reuses this one file. Its text is read into the outcome before returning, so the
    // next run may overwrite it.
    const std::string err = ScratchPath("err");
    // The setup runs in the same shell that exec then replaces, so a limit or an ignored signal
    // set there carries over to kblink. With exec no shell is left in between either: a signal
    // that kills kblink shows up as a signal, not as an exit status the shell made of it.
    std::string command = setup + " exec " + launcher + KBLINK_PATH;
    for (const std::string& arg : args) {
        // Each argument is put in single quotes, which keeps spaces and other shell characters as
        // they are. An argument must not contain a single quote itself.
        command += " '" + arg + "'";
    }
    // Standard input is empty, so a command that reads it meets the end at once instead of
    // waiting.
    command += " </dev/null >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    Outcome run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(err);
    return run;
}

// One code with 200 causes, numbered 2 to 201. The output made from it has to be larger than the
// 512 bytes that kSizeLimit allows, or the limited runs would succeed.
std::vector<std::string> LongChain() {
    std::vector<std::string> args = {"--code", "1"};
    for (int i = 0; i < 200; ++i) {
        args.insert(args.end(), {"--cause", std::to_string(i + 2)});
    }
    return args;
}

// The head is taken by value, so the caller's list is left alone while the tail is added to this
// copy.
std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Whether `path` is the character device 1,7 that refuses every write with
// "no space left"; the tests that need one say so when it is not.
bool IsFullDevice(const char* path) {
    // stat follows symbolic links, so a link to the device counts as the device. A path that
    // cannot be examined answers false.
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 &&
           minor(status.st_rdev) == 7;
}

TEST(KblinkOutput, ALostWriteToStandardOutputIsExitOne) {
    if (!IsFullDevice("/dev/full")) {
        GTEST_SKIP() << "/dev/full is not the character device 1,7 here, so no write to it fails";
    }
    const std::string record = ScratchPath("record.json");
    WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1})");
    const std::string link = ScratchPath("link.txt");
    // This link is made while output still works, as the decode commands below need a good one:
    // their only fault must be the lost write.
    ASSERT_EQ(RunWith("", {"link", "--code", "5"}, link).exitCode, 0);
    const std::string linkText = ReadFile(link).substr(0, ReadFile(link).find('\n'));

    const std::vector<std::vector<std::string>> commands = {
        {"link", "--code", "5"}, {"capture", "--code", "5"}, {"from-raw", record}, {"decode", linkText},
        {"decode", "--json", linkText}, {"machine"}, {"machine", "--json"}, {"--help"}, {"link", "--help"},
    };
    // Each command prints by its own way through the program, help texts included, and none may
    // report success when its output went nowhere.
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
    // The folder starts empty, because the last check compares the full list of names in it.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string record = folder + "/record.json";
    // An unlimited run makes the record that the limited run must not harm. Its bytes are kept for
    // comparison, and an empty file would prove nothing.
    ASSERT_EQ(RunWith("", {"capture", "--code", "7", "-o", record}, ScratchPath("out.txt")).exitCode, 0);
    const std::string old = ReadFile(record);
    ASSERT_FALSE(old.empty());

    // The same path again, with a record too large for the limit, so the write fails after it has
    // begun.
    const Outcome limited =
        RunWith(kSizeLimit, Joined({"capture", "-o", record}, LongChain()), ScratchPath("out.txt"));
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_NE(limited.err.find("kblink: io: cannot write " + record), std::string::npos) << limited.err;
    EXPECT_EQ(ReadFile(record), old);
    // A file written on the side must be gone as well: only the record may be left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"record.json"});
}

// ---------------------------------------------------------------- -o PATH

struct stat StatusOf(const std::string& path, bool followLinks = false) {
    // lstat is the default so that a symbolic link is reported as a link and not as its target.
    // After a failure the status stays all zero, which matches none of the file types the tests
    // ask for.
    struct stat status {};
    const int result = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    EXPECT_EQ(result, 0) << path << ": " << std::strerror(errno);
    return status;
}

// The effective user is the one that decides about permissions and about making device nodes.
bool IsRoot() { return ::geteuid() == 0; }

bool IsRecord(const std::string& text) {
    // The code 0x00000005 comes from the --code 5 of the tested run. The old record placed
    // beforehand lacks it, so a file that was never rewritten does not pass.
    return text.find("\"kb_link-rawinfo\"") != std::string::npos && text.find("0x00000005") != std::string::npos;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

// Reads what one writer sends through `fd` until it closes, for at most 30 s.
std::string ReadUntilClosed(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        ::poll(&ready, 1, 100);
        char block[4096];
        // A result of 0 means two things on a fifo: no writer has opened it yet, or the writer has
        // closed. Text already received tells them apart. A writer that closes without sending
        // anything is therefore waited for until the deadline, and the answer is empty.
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) {
            text.append(block, static_cast<std::size_t>(got));
        } else if (got == 0 && !text.empty()) {
            break;  // the writer closed
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no writer yet
        }
    }
    ::close(fd);
    return text;
}

// A fifo with a reader that collects what is written to it.
std::future<std::string> FifoReader(const std::string& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    // Without O_NONBLOCK, opening a fifo for reading would wait for a writer, and kblink has not
    // been started yet. Opening here, before the thread starts, also makes sure that kblink finds
    // a reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    // The async policy starts reading in a thread at once; a deferred call would read only when
    // the result is asked for. The descriptor passes to ReadUntilClosed, which closes it.
    return std::async(std::launch::async, ReadUntilClosed, fd);
}

// A listening Unix socket that collects what one client sends.
std::future<std::string> SocketReader(const std::string& path) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than the array holds keeps the last zero of the cleared
    // address in place, so the path is always terminated. A longer path would be cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    // The socket listens before this function returns, so kblink can connect even if the thread
    // has not yet come to accept.
    EXPECT_EQ(::listen(listener, 1), 0);
    return std::async(std::launch::async, [listener] {
        // If no client connects within 30 s the text stays empty, and the caller's check fails
        // instead of hanging.
        pollfd ready{listener, POLLIN, 0};
        std::string text;
        if (::poll(&ready, 1, 30000) == 1) {
            // The accepted connection is closed by ReadUntilClosed; the listener is closed by this
            // thread.
            text = ReadUntilClosed(::accept(listener, nullptr, nullptr));
        }
        ::close(listener);
        return text;
    });
}

// What `kblink capture --code 5 -o PATH` must leave at a path of each kind:
// the exit status, what the path is afterwards, and where the record went.
TEST(KblinkOutput, OutputPathIsWrittenWhereItPoints) {
    // For each case the loop below calls prepare, runs kblink on the path it answers, compares the
    // exit status and then calls check with the same path.
    struct Case {
        const char* name;
        // Makes what the path names in `folder`; answers the path to give -o,
        // or nothing when the case cannot run here (after saying why).
        std::function<std::optional<std::string>(const std::string& folder)> prepare;
        int exitCode;
        std::function<void(const std::string& path, const Outcome& run)> check;
        bool asUnprivileged = false;  // run kblink as nobody, whom permissions bind even when the test is root
    };
    // The reader and the earlier status carry something from a case's prepare to its own check.
    // One of each is enough, because the cases run one after another.
    std::future<std::string> reader;
    struct stat before {};
    const std::string oldRecord = "{\"format\": \"kb_link-rawinfo\", \"version\": 1}\n";
    const Case cases[] = {
        {"a regular file",
         [&](const std::string& folder) -> std::optional<std::string> {
             // The file gets mode 0640 so that the check can tell whether the rewritten file kept
             // the permissions of the old one.
             WriteFile(folder + "/record.json", oldRecord);
             ::chmod((folder + "/record.json").c_str(), 0640);
             return folder + "/record.json";
         },
         0,
         [&](const std::string& path, const Outcome&) {
             EXPECT_TRUE(S_ISREG(StatusOf(path).st_mode));
             // The mask drops the file type from the mode and leaves the permission, set-id and
             // sticky bits.
             EXPECT_EQ(StatusOf(path).st_mode & 07777, 0640u);
             EXPECT_TRUE(IsRecord(ReadFile(path)));
             // No helper file may be left beside the record.
             EXPECT_EQ(NamesIn(std::filesystem::path(path).parent_path().string()),
                       std::vector<std::string>{"record.json"});
         }},
        {"a missing file", [](const std::string& folder) -> std::optional<std::string> { return folder + "/new.json"; },
         0,
         [](const std::string& path, const Outcome&) {
             EXPECT_TRUE(S_ISREG(StatusOf(path).st_mode));
             EXPECT_TRUE(IsRecord(ReadFile(path)));
         }},
        {"a fifo with a reader",
         [&](const std::string& folder) -> std::optional<std::string> {
             // The reader must be there before kblink starts, since opening a fifo for writing
             // waits for one.
             reader = FifoReader(folder + "/fifo");
             return folder + "/fifo";
         },
         0,
         [&](const std::string& path, const Outcome&) {
             // get waits until the writer has closed and the text is complete. The type check then
             // shows that the record went through the fifo and did not replace it with a regular
             // file.
             EXPECT_TRUE(IsRecord(reader.get()));
             EXPECT_TRUE(S_ISFIFO(StatusOf(path).st_mode));
         }},
        // A socket's path has room for about 100 bytes, fewer than the
        // scratch folder of a deep checkout leaves: this one has a short
        // scratch folder of its own.
        {"a socket with a listener",
         [&](const std::string&) -> std::optional<std::string> {
             // mkdtemp writes the name it chose over the X characters, so this has to be an array
             // that can be changed.
             char folder[] = "/tmp/kblink-o-XXXXXX";
             EXPECT_NE(::mkdtemp(folder), nullptr) << std::strerror(errno);
             reader = SocketReader(std::string(folder) + "/socket");
             return std::string(folder) + "/socket";
         },
         0,
         [&](const std::string& path, const Outcome&) {
             EXPECT_TRUE(IsRecord(reader.get()));
             EXPECT_TRUE(S_ISSOCK(StatusOf(path).st_mode));
             // The loop empties only the folders it made itself, so this case removes its own.
             std::filesystem::remove_all(std::filesystem::path(path).parent_path());
         }},
        // As root the test makes a device node of its own, 1,3 (the null
        // device); otherwise it writes /dev/null, whose numbers must not change.
        {"a character device",
         [&](const std::string& folder) -> std::optional<std::string> {
             std::string path = "/dev/null";
             if (IsRoot()) {
                 path = folder + "/null";
                 EXPECT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
             } else {
                 std::cout << "not root: /dev/null is the device, its numbers compared before and after\n";
             }
             // The status before the run is what the check compares with, so it is taken after the
             // node is made.
             before = StatusOf(path);
             if (!S_ISCHR(before.st_mode)) {
                 std::cout << path << " is not a character device here; the case is left out\n";
                 return std::nullopt;
             }
             return path;
         },
         0,
         [&](const std::string& path, const Outcome&) {
             const struct stat after = StatusOf(path);
             EXPECT_TRUE(S_ISCHR(after.st_mode));
             // The device number shows that it is still the same device, the inode that it is
             // still the same node and not a new one put in its place.
             EXPECT_EQ(after.st_rdev, before.st_rdev);
             EXPECT_EQ(after.st_ino, before.st_ino);
         }},
        {"a full device",
         [&](const std::string& folder) -> std::optional<std::string> {
             std::string path = "/dev/full";
             // As root the case works on a node of its own, so a kblink that replaced its output
             // path would not damage the system's device.
             if (IsRoot()) {
                 path = folder + "/full";
                 EXPECT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
             }
             // Where the device is something else, writes to it may succeed and the expected exit
             // status of 1 would mean nothing.
             if (!IsFullDevice(path.c_str())) {
                 std::cout << path << " is not the character device 1,7 here; the case is left out\n";
                 return std::nullopt;
             }
             before = StatusOf(path);
             return path;
         },
         1,
         [&](const std::string& path, const Outcome& run) {
             EXPECT_NE(run.err.find("kblink: io: cannot write " + path + ": "), std::string::npos) << run.err;
             EXPECT_TRUE(S_ISCHR(StatusOf(path).st_mode));
             EXPECT_EQ(StatusOf(path).st_rdev, before.st_rdev);
         }},
        {"a symbolic link to a file",
         [&](const std::string& folder) -> std::optional<std::string> {
             std::filesystem::create_directories(folder + "/records");
             WriteFile(folder + "/records/old.json", oldRecord);
             // The target is relative, so it counts from the folder the link is in: current.json
             // leads to records/old.json beneath that folder.
             std::filesystem::create_symlink("records/old.json", folder + "/current.json");
             return folder + "/current.json";
         },
         0,
         [](const std::string& path, const Outcome&) {
             EXPECT_TRUE(S_ISLNK(StatusOf(path).st_mode));
             // The link must keep its text, while the new record has to appear in the file it
             // leads to.
             EXPECT_EQ(std::filesystem::read_symlink(path), "records/old.json");
             const std::string target = std::filesystem::path(path).parent_path().string() + "/records/old.json";
             EXPECT_TRUE(S_ISREG(StatusOf(target).st_mode));
             EXPECT_TRUE(IsRecord(ReadFile(target)));
             // The folder of the target is the one to look at here, as a helper file for the real
             // output would be left there.
             EXPECT_EQ(NamesIn(std::filesystem::path(target).parent_path().string()),
                       std::vector<std::string>{"old.json"});
         }},
        {"a dangling symbolic link",
         [](const std::string& folder) -> std::optional<std::string> {
             // Nothing called gone.json is ever made, so the link leads nowhere.
             std::filesystem::create_symlink("gone.json", folder + "/current.json");
             return folder + "/current.json";
         },
         1,
         [](const std::string& path, const Outcome& run) {
             EXPECT_NE(run.err.find("kblink: io: cannot write " + path + ": it is a symbolic link to "),
                       std::string::npos)
                 << run.err;
             EXPECT_NE(run.err.find("which does not exist"), std::string::npos) << run.err;
             EXPECT_TRUE(S_ISLNK(StatusOf(path).st_mode));
             // The link is still the only entry, so its missing target was not created either.
             EXPECT_EQ(NamesIn(std::filesystem::path(path).parent_path().string()),
                       std::vector<std::string>{"current.json"});
         }},
        {"a file in a folder without write permission",
         [&](const std::string& folder) -> std::optional<std::string> {
             // The old record is written before the folder is closed to writing; afterwards no new
             // file can be made in it.
             WriteFile(folder + "/record.json", oldRecord);
             ::chmod(folder.c_str(), 0555);
             return folder + "/record.json";
         },
         1,
         [&](const std::string& path, const Outcome& run) {
             EXPECT_NE(run.err.find("kblink: io: cannot write " + path + ": Permission denied"), std::string::npos)
                 << run.err;
             // The refusal must leave the old record byte for byte as it was. The folder is opened
             // again after the checks so that a later run can clear it.
             EXPECT_EQ(ReadFile(path), oldRecord);
             const std::string folder = std::filesystem::path(path).parent_path().string();
             EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"record.json"});
             ::chmod(folder.c_str(), 0755);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop variable refers into the array, so the difference of the addresses is the index
        // of the case: the first uses o-0, the ninth o-8. The chmod that follows reopens a folder
        // which an interrupted run left closed to writing; if there is no such folder, its failure
        // does not matter.
        const std::string folder = ScratchPath(std::string("o-") + std::to_string(&c - cases));
        ::chmod(folder.c_str(), 0755);
        // What an earlier run left behind would upset the name lists and make mkfifo, mknod and
        // the symbolic links fail, as they do not replace an existing path.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        const std::optional<std::string> path = c.prepare(folder);
        // No path means the case cannot run on this system. It is passed over without a failure,
        // and its check is not called.
        if (!path) {
            continue;
        }
        // Root passes every permission check, so root runs this case as nobody.
        const std::string launcher =
            c.asUnprivileged && IsRoot() ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
        // The shell opens the files for standard output and standard error before setpriv changes
        // the user, so nobody needs no right to create them.
        const Outcome run = RunWith("", {"capture", "--code", "5", "-o", *path}, ScratchPath("out.txt"), launcher);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        c.check(*path, run);
    }
}

TEST(KblinkInput, ASpecialFileThatRefusesToBeReadIsExitOne) {
    const std::string record = ScratchPath("record.json");
    WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1})");
    // /proc/self/mem is the memory of the process that opens it. The open succeeds, but reading
    // from the start fails, as nothing is mapped at address zero. In the first command the record
    // itself is good and only the log is refused.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"from-raw", record, "--log", "/proc/self/mem"},
             {"from-raw", "/proc/self/mem"},
             {"link", "--input", "/proc/self/mem"},
         }) {
        const Outcome run = RunWith("", args, ScratchPath("out.txt"));
        EXPECT_EQ(run.exitCode, 1) << args.back();
        EXPECT_NE(run.err.find("kblink: io: cannot read /proc/self/mem: "), std::string::npos) << run.err;
        // The fault must be found before anything is printed, so standard output stays empty.
        EXPECT_TRUE(ReadFile(ScratchPath("out.txt")).empty());
    }
}

}  // namespace

namespace {

// Without a link on its command line, decode waits on standard input; at a
// terminal it first says so, lest the wait look like a hang. Elsewhere (a
// pipe, a file) and with a link given it says nothing.
TEST(KblinkDecodeOnATerminal, SaysItReadsStandardInputThenReadsIt) {
    const RunResult made = RunKblink({"link", "--code", "5", "--text", "Disk full"});
    ASSERT_EQ(made.exitCode, 0);
    const std::string link = made.out.substr(0, made.out.find('\n'));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string typed;
        std::string notice;  // empty: none
        std::string output;
    };
    // The byte 04 is what Ctrl-D sends. A terminal takes it as the end of input only at the start
    // of a line, hence the line feed before it. The case with a link on the command line types
    // nothing and expects no notice.
    const Case cases[] = {
        {"a link typed", {"decode"}, link + "\n\x04", "kblink: reading a link from standard input;", "head error 0x00000005"},
        {"stdin named", {"decode", "-"}, link + "\n\x04", "kblink: reading a link from standard input;", "head error 0x00000005"},
        {"links typed for a batch",
         {"decode", "--batch"},
         link + "\n\x04",
         "kblink: reading links from standard input, one per line;",
         "\"format\":\"kb_link-decoded\""},
        {"a link given", {"decode", link}, "", "", "head error 0x00000005"},
    };
    for (const Case& c : cases) {
        const std::string outPath = ScratchPath("decode.out");
        std::vector<std::string> args{KBLINK_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The output goes to a file of its own, so it can be checked apart from the notice shown
        // on the terminal.
        KbLinkTest::TerminalSession terminal(args, outPath);
        ASSERT_TRUE(terminal.started()) << c.name;
        if (!c.notice.empty()) {
            // Nothing is typed until the notice has appeared, which proves that it comes before
            // the wait for input and not after it.
            ASSERT_TRUE(terminal.WaitFor(c.notice)) << c.name << ": no notice\n" << terminal.shown();
            terminal.Type(c.typed);
        }
        const int status = terminal.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << c.name << "\n" << terminal.shown();
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << "\n" << terminal.shown();
        EXPECT_NE(ReadFile(outPath).find(c.output), std::string::npos) << c.name << "\n" << ReadFile(outPath);
        if (c.notice.empty()) {
            // Both notices contain the word "reading", so its absence rules out either of them.
            EXPECT_EQ(terminal.shown().find("reading"), std::string::npos) << c.name << "\n" << terminal.shown();
        }
    }
    // Not a terminal: the input is read without a word.
    const RunResult piped = RunKblink({"decode"}, link + "\n");
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
