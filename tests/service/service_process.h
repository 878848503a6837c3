// Starts the built `kblink serve` on the loopback address for a test and stops
// it again, with its access log kept.
#ifndef KB_LINK_TESTS_SERVE_SERVICE_PROCESS_H
#define KB_LINK_TESTS_SERVE_SERVICE_PROCESS_H

#include <sys/types.h>

#include <string>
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
std::string RawExchange(int port, const std::string& request);

// A connected socket to the port, or -1.
int Connect(int port);

}  // namespace KbLinkServeTest

#endif  // KB_LINK_TESTS_SERVE_SERVICE_PROCESS_H
