/*
 * Turns what the command-line parser refused or left over into messages that start with "kblink:"
 * and end with a hint on where to read more. LeftOverMessage and ParseErrorMessage need an `app`
 * that has been through parsing, because they read the chosen command, the untaken words and the
 * option counts from it. CollectOptions walks a command and its option groups for both uses:
 * visible options only for suggestions, hidden ones too for finding the option an error is about.
 * NearestName picks the suggestion.
 */
#include "usage_errors.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "suggestion.h"

namespace KbLinkTool {
namespace {

// Where to read more, after a usage error.
std::string HelpHint(const CLI::App* command) {
    return command == nullptr ? "Run 'kblink help' for the commands.\n"
                              : "Run 'kblink help " + command->get_name() + "' for its options.\n";
}

// Every name an option answers to, hidden options included: the parser
// knows them all.
std::vector<std::string> NamesOf(const CLI::Option& option) {
    // CLI11 keeps names without their dashes, so they are put back to compare with typed words and
    // error texts. Long names go first, which makes front() a long name wherever the option has
    // one.
    std::vector<std::string> names;
    for (const std::string& name : option.get_lnames()) {
        names.push_back("--" + name);
    }
    for (const std::string& name : option.get_snames()) {
        names.push_back("-" + name);
    }
    return names;
}

// Appends to `options` and recurses into option groups, so options of nested groups are found as
// well. An empty group name is how CLI11 marks an option as hidden. Named subcommands are not
// entered, which keeps their options apart from those of the parent.
void CollectOptions(const CLI::App& command, bool hiddenToo, std::vector<const CLI::Option*>& options) {
    // An option group inherits the help flag of its command, which is the
    // command's own once more.
    const CLI::Option* inherited = command.get_name().empty() ? command.get_help_ptr() : nullptr;
    for (const CLI::Option* option : command.get_options()) {
        if (option != inherited && (hiddenToo || !option->get_group().empty())) {
            options.push_back(option);
        }
    }
    // Option groups are nameless commands inside the command.
    for (const CLI::App* group : command.get_subcommands({})) {
        if (group->get_name().empty()) {
            CollectOptions(*group, hiddenToo, options);
        }
    }
}

std::vector<const CLI::Option*> AllOptions(const CLI::App& command) {
    std::vector<const CLI::Option*> options;
    CollectOptions(command, true, options);
    return options;
}

// The command being parsed: the one chosen, or null for the tool itself.
const CLI::App* ChosenCommand(const CLI::App& app) {
    // Without an argument, get_subcommands returns the subcommands the command line used, not
    // those declared.
    const std::vector<CLI::App*>& chosen = app.get_subcommands();
    return chosen.empty() ? nullptr : chosen.front();
}

// The option the parser's refusal is about, and the name it was given by.
// The refusal's text is read only to find the option, never shown.
struct NamedOption {
    // Null when the refusal names no known option; `name` is then empty.
    const CLI::Option* option = nullptr;
    std::string name;
};

// Compares every name of every option with the text and keeps the longest match. `found` starts
// with an empty name, so the first match is always taken.
NamedOption OptionOfError(const CLI::App& command, const std::string& what) {
    NamedOption found;
    for (const CLI::Option* option : AllOptions(command)) {
        std::vector<std::string> names = NamesOf(*option);
        // A positional argument has no dashed names; get_name(true) gives its positional name,
        // which is empty for an option given only by flag.
        if (!option->get_name(true).empty()) {
            names.push_back(option->get_name(true));
        }
        for (const std::string& name : names) {
            // The name must open the text with a colon right after it, or stand between two
            // spaces. Comparing one character more than the name takes in the colon, so "--key"
            // does not match a text that opens with "--keys:".
            const bool named = what.compare(0, name.size() + 1, name + ":") == 0 ||
                               what.find(" " + name + " ") != std::string::npos;
            // "--keys" is found in a text about "--keys", not "--key".
            if (named && name.size() > found.name.size()) {
                found = {option, name};
            }
        }
    }
    return found;
}

// Tells a negative number from an option: "-5" and "-0.25" pass, while "-" is too short and "-1e3"
// fails at the letter. LeftOverMessage then calls such a word an unexpected argument, not an
// unknown option.
bool IsNumber(const std::string& word) {
    return word.size() > 1 && word[0] == '-' &&
           std::all_of(word.begin() + 1, word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string UnknownOptionMessage(const CLI::App* command, const CLI::App& app, const std::string& word) {
    // Drops an attached value, so "--ouput=a.txt" is looked up and shown as "--ouput". Without '='
    // find returns npos and substr keeps the whole word.
    const std::string name = word.substr(0, word.find('='));
    std::vector<std::string> names;
    // Only visible options are offered, so a suggestion does not reveal a hidden one. A null
    // `command` means the word stood at the level of the tool, whose own options are then
    // searched.
    for (const CLI::Option* option : VisibleOptions(command != nullptr ? *command : app)) {
        const std::vector<std::string> more = NamesOf(*option);
        names.insert(names.end(), more.begin(), more.end());
    }
    std::string message = "kblink: unknown option '" + name + "'";
    if (command != nullptr) {
        message += " for " + command->get_name();
    }
    if (const std::optional<std::string> nearest = NearestName(name, names)) {
        message += "; did you mean '" + *nearest + "'?";
    }
    return message + "\n" + HelpHint(command);
}

}  // namespace

std::vector<const CLI::App*> VisibleCommands(const CLI::App& app) {
    std::vector<const CLI::App*> commands;
    // The empty filter makes CLI11 return all declared subcommands, used or not. Among them are
    // option groups, which have no name and are dropped here.
    for (const CLI::App* command : app.get_subcommands({})) {
        if (!command->get_name().empty() && !command->get_group().empty()) {
            commands.push_back(command);
        }
    }
    return commands;
}

// Searches visible commands only, so the name of a hidden command gives null too.
const CLI::App* FindCommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* command : VisibleCommands(app)) {
        if (command->get_name() == name) {
            return command;
        }
    }
    return nullptr;
}

std::vector<const CLI::Option*> VisibleOptions(const CLI::App& command) {
    std::vector<const CLI::Option*> options;
    CollectOptions(command, false, options);
    return options;
}

std::string UnknownCommandMessage(const CLI::App& app, const std::string& typed) {
    std::vector<std::string> names;
    for (const CLI::App* command : VisibleCommands(app)) {
        names.push_back(command->get_name());
    }
    std::string message = "kblink: unknown command '" + typed + "'";
    if (const std::optional<std::string> nearest = NearestName(typed, names)) {
        return message + "; did you mean '" + *nearest + "'?\n" + HelpHint(nullptr);
    }
    // Reached only when no name is near enough.
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return message + "; the commands are " + list + "\n" + HelpHint(nullptr);
}

std::string MissingCommandMessage(const CLI::App& app) {
    std::string list;
    for (const CLI::App* command : VisibleCommands(app)) {
        list += (list.empty() ? "" : ", ") + command->get_name();
    }
    return "kblink: a command is required; the commands are " + list + "\n" + HelpHint(nullptr);
}

// Looks at the tool's own level first, then at the chosen command, and reports the first problem
// found. Within a level an unknown option wins over a plain extra word, even one that stands
// before it: "a --foo" is reported as "--foo".
std::optional<std::string> LeftOverMessage(const CLI::App& app) {
    const CLI::App* command = ChosenCommand(app);
    for (const CLI::App* level : {&app, command}) {
        // No command was chosen, so only the tool's level has words to check.
        if (level == nullptr) {
            continue;
        }
        // The parser keeps "--", which ends the options, among the words it did not take.
        std::vector<std::string> words = level->remaining();
        words.erase(std::remove(words.begin(), words.end(), "--"), words.end());
        for (const std::string& word : words) {
            // The length test leaves a lone "-" to be treated as an argument.
            if (word.size() > 1 && word[0] == '-' && !IsNumber(word)) {
                return UnknownOptionMessage(level == &app ? nullptr : command, app, word);
            }
        }
        if (!words.empty()) {
            const std::string word = words.front();
            return "kblink: unexpected argument '" + word + "'" +
                   (level == &app ? std::string() : " for " + command->get_name()) + "\n" +
                   HelpHint(level == &app ? nullptr : command);
        }
    }
    return std::nullopt;
}

// Picks the wording by the type of the exception. With no command chosen the answer is that one is
// missing, whatever the error was. RequiredError is tested first because its option is found from
// the counts, not from the error text; the branches after it need the option that OptionOfError
// found.
std::string ParseErrorMessage(const CLI::App& app, const CLI::ParseError& error) {
    const CLI::App* command = ChosenCommand(app);
    if (command == nullptr) {
        return MissingCommandMessage(app);
    }
    const std::string what = error.what();
    const NamedOption named = OptionOfError(*command, what);
    std::string message;
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        for (const CLI::Option* option : AllOptions(*command)) {
            // A required option that was left out has a count of 0; only the first such option is
            // named.
            if (option->get_required() && option->count() == 0) {
                // A positional name is preferred; otherwise the first long name is used, or a
                // short one if there is no long name.
                const std::string name = option->get_name(true).empty() ? NamesOf(*option).front() : option->get_name(true);
                message = command->get_name() + " needs " + name + ": " + option->get_description();
                break;
            }
        }
    } else if (named.option != nullptr && dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        const std::string type = named.option->get_type_name();
        message = named.name + " needs a value" + (type.empty() ? std::string() : " (" + type + ")");
    } else if (named.option != nullptr && dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        // The checks are the tool's own, and say what the value should be.
        message = named.name + ": " + what.substr(what.find(": ") + 2);
    } else if (named.option != nullptr) {
        // Any other error tied to an option ends here, with its type name as the expected form
        // when it has one.
        const std::string type = named.option->get_type_name();
        message = named.name + ": the value is not of the form " + (type.empty() ? std::string("it takes") : type);
    }
    // Still empty when the error text matched no option, or when a RequiredError came without a
    // required option left out.
    if (message.empty()) {
        message = "the command line of " + command->get_name() + " cannot be read as given";
    }
    return "kblink: " + message + "\n" + HelpHint(command);
}

}  // namespace KbLinkTool
