/*
 * Turns the parser's declarations into plain records, and those records into a roff manual page, a
 * bash completion script and a zsh completion function. DescribeCommandLine walks the visible
 * options and commands of the CLI11 app and copies what it finds into a ToolDescription. The three
 * text writers take only that record, so they need no parser, share no state and can run in any
 * order. The small helpers between them quote text for roff, for the shell or for zsh's
 * _arguments. The value names FILE and COMMAND tie a declaration to its completion: they are
 * compared literally here.
 */
#include "command_description.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "commands.h"
#include "usage_errors.h"

namespace KbLinkTool {
namespace {

// Names regain the dashes that CLI11 strips from them. For a positional both name lists are empty,
// and that emptiness is how the later code recognises one.
OptionDescription DescribeOption(const CLI::Option& option) {
    OptionDescription described;
    for (const std::string& name : option.get_snames()) {
        described.names.push_back("-" + name);
    }
    for (const std::string& name : option.get_lnames()) {
        described.names.push_back("--" + name);
    }
    described.value = described.names.empty() ? option.get_name(true) : option.get_type_name();
    described.text = option.get_description();
    described.defaultValue = option.get_default_str();
    // A flag expects no items, so it takes no value. An option bound to a vector without a count
    // limit reports CLI11's largest vector size, which marks it repeatable.
    described.takesValue = option.get_items_expected_max() > 0;
    described.repeatable = option.get_items_expected_max() >= CLI::detail::expected_max_vector_size;
    described.required = option.get_required();
    return described;
}

// Appends to the caller's lists without clearing them. With a null positionals pointer a
// positional lands among the options too. With a real pointer, everything put into options has at
// least one name, which ZshOptionSpec relies on.
void DescribeOptions(const CLI::App& command, std::vector<OptionDescription>& options,
                     std::vector<OptionDescription>* positionals) {
    for (const CLI::Option* option : VisibleOptions(command)) {
        if (!option->nonpositional() && positionals != nullptr) {
            positionals->push_back(DescribeOption(*option));
        } else {
            options.push_back(DescribeOption(*option));
        }
    }
}

// ---------------------------------------------------------------- roff

// Text as roff reads it: a backslash is the escape character, and a line
// that starts with a dot or an apostrophe would be a request.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";  // a minus sign, as typed, not a hyphen
        } else {
            out += c;
        }
    }
    // The zero-width \& hides the control character from the start of the line: ".x" becomes
    // "\&.x". Only the first character of the text is looked at.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

// After .TP the next line is the tag and what follows is its indented body, so the item has to be
// exactly one tag line and then the text. An option "-o, --output" with value FILE gives the tag
// "\fB\-o\fR, \fB\-\-output\fR \fIFILE\fR".
std::string RoffOptionItem(const OptionDescription& option) {
    std::string item = ".TP\n";
    if (option.names.empty()) {
        item += "\\fI" + Roff(option.value) + "\\fR\n";
    } else {
        std::string names;
        for (const std::string& name : option.names) {
            // The std::string is needed: without it this would add two character pointers, which
            // does not compile.
            names += (names.empty() ? "" : ", ") + std::string("\\fB") + Roff(name) + "\\fR";
        }
        if (option.takesValue && !option.value.empty()) {
            names += " \\fI" + Roff(option.value) + "\\fR";
        }
        item += names + "\n";
    }
    std::string text = option.text;
    if (!option.defaultValue.empty()) {
        text += " (default: " + option.defaultValue + ")";
    }
    // Escaped only once the default has been appended, so that the default is escaped as well and
    // the check on the first character sees the whole text.
    return item + Roff(text) + "\n";
}

// Plain text, not yet escaped: callers pass the result through Roff. A required FILE of from-raw
// gives "kblink from-raw [OPTIONS] FILE", and the optional COMMAND of help gives "kblink help
// [OPTIONS] [COMMAND]".
std::string Synopsis(const CommandDescription& command) {
    std::string line = "kblink " + command.name + " [OPTIONS]";
    for (const OptionDescription& positional : command.positionals) {
        line += positional.required ? " " + positional.value : " [" + positional.value + "]";
    }
    return line;
}

// ---------------------------------------------------------------- shells

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Inside single quotes of a shell word.
std::string SingleQuoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: don't becomes don'\''t. The caller supplies the outer
        // quotes.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out;
}

// A part of a zsh _arguments description, with the characters that would end it
// escaped: a description ends at "]", a message at ":".
std::string ZshEscaped(const std::string& text, const std::string& special) {
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    // Two layers, in this order. The backslashes for _arguments come first and pass through the
    // shell's single quotes unchanged; quoting first would let the loop double the backslash that
    // SingleQuoted adds.
    return SingleQuoted(out);
}

std::string ZshDescription(const std::string& text) { return ZshEscaped(text, "[]"); }
std::string ZshSpecText(const std::string& text) { return ZshEscaped(text, ":"); }

std::string ZshOptionSpec(const OptionDescription& option) {
    // A flag gets no action. A file option gets ":FILE:_files", and another value such as NUMBER
    // gets ":NUMBER: ", where the lone space makes zsh show the message without offering matches.
    const std::string action = !option.takesValue ? "" : NamesAFile(option) ? ":" + ZshSpecText(option.value) + ":_files"
                                                                            : ":" + ZshSpecText(option.value) + ": ";
    const std::string text = "[" + ZshDescription(option.text) + "]" + action;
    std::string described;
    // With one name the whole spec is a single quoted word, such as '--json[print JSON instead of
    // a table]'. A leading * lets the option be offered again after it has been used.
    if (option.names.size() == 1) {
        described = "'" + std::string(option.repeatable ? "*" : "") + option.names.front() + text + "'";
    } else {
        // "(-o --output)"{-o,--output}"[...]": either name, once.
        described = "'(" + Joined(option.names) + ")'{";
        // The braces stand outside the quotes so that zsh expands them into one spec for each
        // name, both carrying the same text and the same exclusion list.
        for (std::size_t i = 0; i < option.names.size(); ++i) {
            described += (i == 0 ? "" : ",") + option.names[i];
        }
        described += "}'" + text + "'";
    }
    return described;
}

}  // namespace

// The records hold their own strings, so the result stays valid after the app is gone.
ToolDescription DescribeCommandLine(const CLI::App& app) {
    ToolDescription tool;
    tool.name = app.get_name();
    tool.summary = app.get_description();
    tool.footer = app.get_footer();
    DescribeOptions(app, tool.options, nullptr);
    for (const CLI::App* command : VisibleCommands(app)) {
        // A fresh record for each command: DescribeOptions appends, so reusing one would carry
        // options over to the next command.
        CommandDescription described;
        described.name = command->get_name();
        described.summary = command->get_description();
        described.footer = command->get_footer();
        DescribeOptions(*command, described.options, &described.positionals);
        tool.commands.push_back(described);
    }
    return tool;
}

// Also true for a positional named FILE, whose value is its name.
bool NamesAFile(const OptionDescription& option) { return option.takesValue && option.value == "FILE"; }

std::string ManualPage(const ToolDescription& tool, const std::string& version) {
    const std::string prefix = tool.name + ": ";
    // The NAME section writes "kblink" itself, so a leading "kblink: " is dropped from the
    // summary. Comparing a summary shorter than the prefix is harmless: it simply does not match.
    const std::string summary =
        tool.summary.compare(0, prefix.size(), prefix) == 0 ? tool.summary.substr(prefix.size()) : tool.summary;
    std::string page = ".\\\" Made at build time from kblink's command declarations; not edited by hand.\n";
    page += ".TH KBLINK 1 \"\" \"kblink " + Roff(version) + "\" \"User Commands\"\n";
    // Tools that index manual pages look for this form, the name, an escaped minus and a one-line
    // description.
    page += ".SH NAME\nkblink \\- " + Roff(summary) + "\n";
    page += ".SH SYNOPSIS\n";
    for (const CommandDescription& command : tool.commands) {
        page += ".B \"" + Roff(Synopsis(command)) + "\"\n.br\n";
    }
    page += ".B \"kblink \\-\\-version\"\n";
    page += ".SH DESCRIPTION\n.B kblink\ncalls the knowledge-base link library as an application does, and reads "
            "links back as the service does. Each command is described below; \\fBkblink help\\fR \\fIcommand\\fR "
            "and \\fBkblink\\fR \\fIcommand\\fR \\fB\\-\\-help\\fR show the same text.\n";
    page += ".SH OPTIONS\n";
    for (const OptionDescription& option : tool.options) {
        page += RoffOptionItem(option);
    }
    page += ".SH COMMANDS\n";
    for (const CommandDescription& command : tool.commands) {
        // The full stop is added here, so command summaries are declared without one.
        page += ".SS \"" + Roff(Synopsis(command)) + "\"\n" + Roff(command.summary) + ".\n";
        if (!command.footer.empty()) {
            page += ".PP\n" + Roff(command.footer) + "\n";
        }
        for (const OptionDescription& positional : command.positionals) {
            page += RoffOptionItem(positional);
        }
        for (const OptionDescription& option : command.options) {
            page += RoffOptionItem(option);
        }
    }
    page += ".SH ENVIRONMENT\n.TP\n.B " + Roff(KeyVariable) + "\n" +
            Roff("the link key of decode when neither --keys nor --key is given, so that it need not appear on a "
                 "command line") +
            "\n";
    // The tool's footer is printed as the exit status section, so the app's footer must hold that
    // text and nothing else.
    page += ".SH EXIT STATUS\n" + Roff(tool.footer) + "\n";
    return page;
}

// The lists are worked out here and written into the script as fixed words; the script itself only
// picks among them. Index 1 of COMP_WORDS is the command, so the first word completes to commands
// and tool options, and later words depend on the command's case arm.
std::string BashCompletion(const ToolDescription& tool) {
    std::vector<std::string> commands;
    for (const CommandDescription& command : tool.commands) {
        commands.push_back(command.name);
    }
    std::vector<std::string> toolOptions;
    for (const OptionDescription& option : tool.options) {
        toolOptions.insert(toolOptions.end(), option.names.begin(), option.names.end());
    }
    std::string script = "# bash completion for kblink, made at build time from its command declarations.\n";
    script += "_kblink() {\n";
    script += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    script += "    local commands='" + Joined(commands) + "'\n";
    script += "    COMPREPLY=()\n";
    script += "    if ((COMP_CWORD == 1)); then\n";
    script += "        COMPREPLY=($(compgen -W \"$commands " + Joined(toolOptions) + "\" -- \"$cur\"))\n";
    script += "        return\n    fi\n";
    script += "    local options='' files='' values='' positional=files\n";
    script += "    case ${COMP_WORDS[1]} in\n";
    for (const CommandDescription& command : tool.commands) {
        std::vector<std::string> names;
        std::vector<std::string> files;
        std::vector<std::string> values;
        for (const OptionDescription& option : command.options) {
            names.insert(names.end(), option.names.begin(), option.names.end());
            // The list is chosen before takesValue is tested, but a flag is added to neither. The
            // word after a flag therefore completes as any other word does.
            std::vector<std::string>& into = NamesAFile(option) ? files : values;
            if (option.takesValue) {
                into.insert(into.end(), option.names.begin(), option.names.end());
            }
        }
        // A command's positional is a file, a command's name or a text.
        std::string positional = "none";
        // With several positionals the last one decides.
        for (const OptionDescription& argument : command.positionals) {
            positional = argument.value == "COMMAND" ? "commands" : argument.value == "FILE" ? "files" : "none";
        }
        script += "        " + command.name + ") options='" + Joined(names) + "' files='" + Joined(files) +
                  "' values='" + Joined(values) + "' positional=" + positional + " ;;\n";
    }
    script += "        *) return ;;\n    esac\n";
    // The blanks around both sides make this a whole-word match: with files='-o --output', a
    // previous word "--out" is not found. It comes before the test for a leading dash, because the
    // word after such an option is its value whatever it starts with.
    script += "    if [[ \" $files \" == *\" $prev \"* ]]; then\n";
    script += "        COMPREPLY=($(compgen -f -- \"$cur\"))\n        return\n    fi\n";
    // The value is free text, so the function returns with COMPREPLY empty and nothing is offered.
    script += "    if [[ \" $values \" == *\" $prev \"* ]]; then\n        return\n    fi\n";
    script += "    if [[ $cur == -* ]]; then\n";
    script += "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
    script += "    elif [[ $positional == commands ]]; then\n";
    script += "        COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n";
    script += "    elif [[ $positional == files ]]; then\n";
    script += "        COMPREPLY=($(compgen -f -- \"$cur\"))\n";
    script += "    fi\n";
    script += "}\n";
    // With -o filenames, readline treats the matches as file names, for instance adding a slash to
    // a directory.
    script += "complete -o filenames -F _kblink kblink\n";
    return script;
}

std::string ZshCompletion(const ToolDescription& tool) {
    // compinit reads the #compdef tag from the first line of the file, so nothing may be written
    // before it.
    std::string script = "#compdef kblink\n";
    script += "# zsh completion for kblink, made at build time from its command declarations.\n";
    script += "_kblink() {\n";
    script += "    local -a commands\n    commands=(\n";
    for (const CommandDescription& command : tool.commands) {
        script += "        '" + command.name + ":" + SingleQuoted(command.summary) + "'\n";
    }
    script += "    )\n";
    script += "    if ((CURRENT == 2)); then\n";
    script += "        _describe -t commands 'kblink command' commands\n        return\n    fi\n";
    // zsh counts words from 1, so the command is word 2. It is saved before the shift, which moves
    // it to word 1; CURRENT has to drop by one in step, or _arguments would complete the wrong
    // position.
    script += "    local command=$words[2]\n";
    script += "    shift words\n    ((CURRENT--))\n";
    script += "    case $command in\n";
    for (const CommandDescription& command : tool.commands) {
        script += "        " + command.name + ")\n            _arguments -s";
        for (const OptionDescription& option : command.options) {
            script += " \\\n                " + ZshOptionSpec(option);
        }
        for (const OptionDescription& argument : command.positionals) {
            // "->commands" completes nothing by itself: it sets state, which the line added after
            // _arguments then tests.
            const std::string action = argument.value == "COMMAND" ? "->commands"
                                       : argument.value == "FILE"  ? "_files"
                                                                   : " ";
            // One colon starts a required positional and two an optional one: ':FILE:_files' for
            // from-raw, '::COMMAND:->commands' for help.
            script += " \\\n                '" + std::string(argument.required ? "" : ":") + ":" +
                      ZshSpecText(argument.value) + ":" + action + "'";
        }
        script += "\n";
        if (std::any_of(command.positionals.begin(), command.positionals.end(),
                        [](const OptionDescription& argument) { return argument.value == "COMMAND"; })) {
            script += "            [[ $state == commands ]] && _describe -t commands 'kblink command' commands\n";
        }
        script += "            ;;\n";
    }
    script += "    esac\n}\n";
    // When zsh autoloads the file, the first call runs its body. This line makes that first
    // completion work instead of merely defining the function.
    script += "_kblink \"$@\"\n";
    return script;
}

}  // namespace KbLinkTool
