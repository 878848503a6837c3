// kblink_manual: writes the manual page or a shell completion of kblink, made
// from the tool's own command declarations, when the build runs it.
//
//   kblink_manual man|bash|zsh OUTPUT
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <string>

#include "command_description.h"
#include "command_line.h"
#include "kb_link_version.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kblink_manual man|bash|zsh OUTPUT\n";
        return 2;
    }
    const std::string kind = argv[1];
    const KbLinkTool::CommandLine line = KbLinkTool::DeclareCommandLine();
    const KbLinkTool::ToolDescription tool = KbLinkTool::DescribeCommandLine(*line.app);
    std::string text;
    if (kind == "man") {
        text = KbLinkTool::ManualPage(tool, KB_LINK_VERSION_STRING);
    } else if (kind == "bash") {
        text = KbLinkTool::BashCompletion(tool);
    } else if (kind == "zsh") {
        text = KbLinkTool::ZshCompletion(tool);
    } else {
        std::cerr << "kblink_manual: unknown kind '" << kind << "'\n";
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "kblink_manual: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
