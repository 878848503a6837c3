// Starts the built `kblink serve` on the loopback address for a test and stops
// it again, with its access log kept.
#ifndef KB_LINK_TESTS_SERVE_SERVICE_PROCESS_H
#define KB_LINK_TESTS_SERVE_SERVICE_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace KbLinkServeTest {

// A folder of its own for the current test, under the build tree.
std::string ScratchFolder();
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Runs kblink with `args` and `input` on stdin; its stdout, and the exit code.
struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
ToolResult RunKblink(const std::vector<std::string>& args, const std::string& input = {});

class ServiceProcess {
public:
    // `kblink serve --listen 127.0.0.1:0 ARGS`; waits for the start line.
    explicit ServiceProcess(const std::vector<std::string>& args);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // SIGTERM, then the exit code (-1 for a signal or no exit within 10 s).
    int Stop();
    // The exit code of a service told to stop already (-1 as above).
    int WaitForExit();
    std::string Log() const { return ReadFile(logPath_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string logPath_;
};

// One request over a fresh connection, written as it is; the whole reply
// until the server closes (the request should ask for Connection: close).
std::string RawExchange(int port, const std::string& request, const char* source = "127.0.0.1");

// A connected socket to the port, or -1; `source` is the loopback address the
// connection comes from (the service counts connections per address). Reads
// on it give up after `timeout`.
int Connect(int port, const char* source = "127.0.0.1", std::chrono::milliseconds timeout = std::chrono::seconds(10));

bool SendAll(int socket, std::string_view bytes);
// Everything until the peer closes (or the read timeout).
std::string ReadAll(int socket);
// One reply: its head, and a body of its Content-Length unless `head` says
// the request was a HEAD. Empty when the connection closes first.
std::string ReadReply(int socket, bool head = false);

// What the kernel reports of a process: resident memory, threads, descriptors.
std::size_t ResidentKiB(pid_t pid);
std::size_t ThreadCount(pid_t pid);
std::size_t OpenDescriptors(pid_t pid);

// Raises this process's soft descriptor limit to at least `wanted` (up to the
// hard limit); false when the hard limit is lower.
bool RaiseDescriptorLimit(std::size_t wanted);

}  // namespace KbLinkServeTest

#endif  // KB_LINK_TESTS_SERVE_SERVICE_PROCESS_H
