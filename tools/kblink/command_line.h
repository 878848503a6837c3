// kblink's command line: every command with its options and help texts,
// declared once for the parser, `kblink help`, the manual page and the shell
// completions.
#ifndef KB_LINK_TOOLS_KBLINK_COMMAND_LINE_H
#define KB_LINK_TOOLS_KBLINK_COMMAND_LINE_H

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace KbLinkTool {

inline constexpr int kExitFault = 1;
inline constexpr int kExitUsage = 2;

inline constexpr const char* ExitStatusText =
    "Exit status: 0 on success; 1 for a link, record or file that cannot be read or written (the message names "
    "the fault); 2 for a usage error.";

// What runs a command once the command line is parsed: its exit status.
using CommandRun = std::function<int()>;

struct CommandLine {
    std::unique_ptr<CLI::App> app;
    // Each command's name with what runs it; a command not built here (the
    // service on Windows) has an empty one.
    std::vector<std::pair<std::string, CommandRun>> commands;
};

CommandLine DeclareCommandLine();

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_COMMAND_LINE_H
