// Usage errors in the tool's own words: a mistyped command or option named
// with the nearest real one, and every refusal of the parsing library said
// without its own message text.
#ifndef KB_LINK_TOOLS_KBLINK_USAGE_ERRORS_H
#define KB_LINK_TOOLS_KBLINK_USAGE_ERRORS_H

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
class ParseError;
}  // namespace CLI

namespace KbLinkTool {

// The commands of `app` that are shown, in the order they were declared.
std::vector<const CLI::App*> VisibleCommands(const CLI::App& app);

// The named command, or null.
const CLI::App* FindCommand(const CLI::App& app, const std::string& name);

// The options of a command that its help shows, option groups included.
std::vector<const CLI::Option*> VisibleOptions(const CLI::App& command);

// "kblink: unknown command 'decod'; did you mean 'decode'?" and a line on
// where to look, or the list of commands when none is near.
std::string UnknownCommandMessage(const CLI::App& app, const std::string& typed);

// "kblink: a command is required; the commands are ...".
std::string MissingCommandMessage(const CLI::App& app);

// After parsing: a word the command line held that no option of its command
// took (an unknown option, with the nearest option of that command, or an
// argument too many), or nothing. `app` is the whole command line.
std::optional<std::string> LeftOverMessage(const CLI::App& app);

// A refusal of the parser (a missing value, a value its check refused, a
// required argument left out) in the tool's words, naming the option.
std::string ParseErrorMessage(const CLI::App& app, const CLI::ParseError& error);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_USAGE_ERRORS_H
