// kblink's command line as plain records, read from the parser's
// declarations, and the texts made from them at build time: the manual page
// and the bash and zsh completions. Being made from the declarations, they
// cannot drift from what the tool accepts.
#ifndef KB_LINK_TOOLS_KBLINK_COMMAND_DESCRIPTION_H
#define KB_LINK_TOOLS_KBLINK_COMMAND_DESCRIPTION_H

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace KbLinkTool {

struct OptionDescription {
    std::vector<std::string> names;  // "-o", "--output"; empty for a positional argument
    std::string value;               // what the value is called ("FILE"), or the positional's name
    std::string text;
    std::string defaultValue;        // empty when none is shown
    bool takesValue = false;
    bool repeatable = false;
    bool required = false;
};

struct CommandDescription {
    std::string name;
    std::string summary;
    std::string footer;
    std::vector<OptionDescription> options;      // as the help lists them
    std::vector<OptionDescription> positionals;
};

struct ToolDescription {
    std::string name;
    std::string summary;
    std::string footer;
    std::vector<OptionDescription> options;
    std::vector<CommandDescription> commands;
};

ToolDescription DescribeCommandLine(const CLI::App& app);

// A value that names a file, which the shells complete from the file system.
bool NamesAFile(const OptionDescription& option);

// The manual page kblink(1) in roff (man macros).
std::string ManualPage(const ToolDescription& tool, const std::string& version);

// A bash completion script: `source` it, or install it where bash-completion
// looks (share/bash-completion/completions/kblink).
std::string BashCompletion(const ToolDescription& tool);

// A zsh completion function, installed as share/zsh/site-functions/_kblink.
std::string ZshCompletion(const ToolDescription& tool);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_COMMAND_DESCRIPTION_H
