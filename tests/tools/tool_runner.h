// Runs the built kblink binary the way a user does, through the command
// processor, with its standard streams in files.
#ifndef KB_LINK_TESTS_TOOLS_TOOL_RUNNER_H
#define KB_LINK_TESTS_TOOLS_TOOL_RUNNER_H

#include <string>
#include <vector>

namespace KbLinkToolTest {

struct RunResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs kblink with `args`, feeding `input` on standard input. Arguments are
// quoted, so they may hold spaces but no double quote, dollar, percent sign or
// backslash before a quote.
RunResult RunKblink(const std::vector<std::string>& args, const std::string& input = {});

// A path for a scratch file of the current test.
std::string ScratchPath(const std::string& name);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace KbLinkToolTest

#endif  // KB_LINK_TESTS_TOOLS_TOOL_RUNNER_H
