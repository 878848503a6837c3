// kblink's commands and their options, declared once: the parser, the help,
// the manual page and the shell completions all read these declarations.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>

#include "commands.h"
#include "format_error.h"
#include "kb_link_version.h"
#include "serve_command.h"
#include "standard_streams.h"
#include "tool_io.h"
#include "unicode_text.h"
#include "usage_errors.h"

namespace {

using KbLinkRecord::FormatError;

// CLI11 checks: the message of the parser's FormatError, or empty when the text
// is fine.
template <typename Parse>
std::function<std::string(const std::string&)> Checked(Parse parse) {
    // The parser is captured by value because the check runs long after Checked has returned. Its
    // result is dropped: the check only vets the text, and the command parses the same text again
    // when it runs. Exceptions other than FormatError pass through.
    return [parse](const std::string& text) -> std::string {
        try {
            parse(text);
        } catch (const FormatError& error) {
            return error.what();
        }
        return {};
    };
}

// The bound is the largest 32-bit value, which the casts to std::uint32_t in Product and Read rely
// on. Raising it would let them cut off high bits.
std::uint64_t ParseCode(const std::string& text) { return KbLinkRecord::ParseNumberOption(text, 0xFFFFFFFFu); }
std::uint64_t ParseExtra(const std::string& text) { return KbLinkRecord::ParseNumberOption(text, UINT64_MAX); }

// Serves both as the check of --text and as the conversion in Read, so both accept the same input.
// Through Checked the exception's message becomes the parser's error.
std::u16string ParseWideText(const std::string& text) {
    std::optional<std::u16string> units = KbLinkRecord::Utf8ToUtf16(text);
    if (!units) {
        throw FormatError("a description is UTF-8 text");
    }
    return *units;
}

// The product's options, shared by link, capture and from-raw.
struct ProductOptions {
    // Values stay text until Product parses them. The defaults are parsed there as well, without
    // having gone through the checks, so each must be valid for its parser.
    std::string version = "0.0";
    std::string build = "0";
    std::string text;
    std::string number = "0";
    std::string extraText;

    // CLI11 keeps references to these members and writes to them while parsing. The object must
    // therefore stay at its address and outlive the parse, which is why the commands hold it in a
    // shared_ptr.
    void AddTo(CLI::App& command, bool withExtraText, const std::string& groupText = "The product (ProductProperty)") {
        CLI::Option_group* group = command.add_option_group("product", groupText);
        keyed.emplace_back(8, group->add_option("--product-version", version, "product version (key 8)")
                                  ->type_name("MAJOR.MINOR")
                                  ->check(Checked([](const std::string& t) {
                                      // Parses into a throwaway product, since only the exception
                                      // matters here.
                                      KbLink::ProductProperty product;
                                      KbLinkRecord::ParseProductVersion(t, product);
                                  })));
        keyed.emplace_back(9, group->add_option("--build", build, "build number (key 9)")
                                  ->type_name("NUMBER")
                                  ->check(Checked(ParseCode)));
        keyed.emplace_back(5, group->add_option("--product-text", text, "product text (key 5)"));
        keyed.emplace_back(10, group->add_option("--product-number", number, "product number (key 10)")
                                   ->type_name("NUMBER")
                                   ->check(Checked(ParseCode)));
        if (withExtraText) {
            keyed.emplace_back(6, group->add_option("--extra-text", extraText, "extra text (key 6, links only)"));
        }
    }

    // The options given on the command line, with the key each one fills.
    std::vector<std::pair<KbLink::FieldKey, std::string>> Given() const {
        std::vector<std::pair<KbLink::FieldKey, std::string>> given;
        for (const auto& [key, option] : keyed) {
            // Counts occurrences instead of comparing values, so "--build 0" is reported as given
            // although 0 is also the default.
            if (option->count() > 0) {
                // Takes the first long name, so every option put in keyed must have one. "--build
                // 7" yields the pair 9 and "--build".
                given.emplace_back(key, "--" + option->get_lnames().front());
            }
        }
        return given;
    }

    // Fills every field, from defaults where nothing was typed; Given tells the two cases apart.
    // Without --extra-text on offer, the extra text stays empty.
    KbLink::ProductProperty Product() const {
        KbLink::ProductProperty product;
        KbLinkRecord::ParseProductVersion(version, product);
        product.versionBuild = static_cast<std::uint32_t>(ParseCode(build));
        product.productText = text;
        product.productNumber = static_cast<std::uint32_t>(ParseCode(number));
        product.productExtraText = extraText;
        return product;
    }

    // Each option with the field key it fills.
    std::vector<std::pair<KbLink::FieldKey, CLI::Option*>> keyed;
};

// The error chain and product of link and capture: options, or a JSON file.
struct ErrorOptions {
    std::string input;
    std::string code;
    std::string text;
    std::string extra = "0";
    std::vector<std::string> parameters;
    std::vector<std::string> causes;
    ProductOptions product;
    // Null until AddTo has run, and Conflicting dereferences it without a test.
    CLI::Option* inputOption = nullptr;
    // Every option that --input replaces. One added to AddTo but left out of this list would be
    // ignored silently when --input is given.
    std::vector<CLI::Option*> options;
    std::vector<CLI::Option*> refused;  // accepted only to be refused by name

    // A capture keeps the codes and companion values of the chain, not its
    // texts: for it, the options that set texts are hidden and refused.
    void AddTo(CLI::App& command, bool keepsTexts = true) {
        inputOption = command.add_option("--input", input,
                                         "read the chain and the product from a JSON file (- for stdin) "
                                         "instead of the options below")
                          ->type_name("FILE");
        CLI::Option_group* group = command.add_option_group("error", "The error chain, head first");
        CLI::Option* codeOption =
            group->add_option("--code", code, "code of the head record; without it there is no error")
                ->type_name("CODE")
                ->check(Checked(ParseCode));
        // Hidden from the help where refused.
        CLI::App& texts = keepsTexts ? static_cast<CLI::App&>(*group) : command;
        CLI::Option* textOption =
            texts.add_option("--text", text, "description of the head record (UTF-8)")->check(Checked(ParseWideText));
        CLI::Option* extraOption = group->add_option("--extra", extra, "the head record's 64-bit companion value")
                                       ->type_name("VALUE")
                                       ->check(Checked(ParseExtra));
        // The option fills a vector, and CLI11 would let a single --param take several of the
        // words after it. With allow_extra_args(false) each occurrence takes one value, so two
        // parameters need two --param. The same holds for --cause.
        CLI::Option* paramOption =
            texts
                .add_option("--param", parameters,
                            "a parameter of the head record: KIND:NAME=VALUE, KIND one of "
                            "narrow, wide, number; repeat for more, in order")
                ->type_name("KIND:NAME=VALUE")
                ->allow_extra_args(false)
                ->check(Checked(KbLinkRecord::ParseParameterOption));
        options = {
            codeOption,
            textOption,
            extraOption,
            paramOption,
            group->add_option("--cause", causes, "code of a record further down the chain; repeat for more")
                ->type_name("CODE")
                ->allow_extra_args(false)
                ->check(Checked(ParseCode)),
        };
        product.AddTo(command, keepsTexts);
        // Must follow product.AddTo, which fills keyed.
        for (const auto& [key, option] : product.keyed) {
            options.push_back(option);
        }
        if (!keepsTexts) {
            // ProductOptions leaves this option out when texts are not kept, so it is declared
            // here instead. It has to be known to the parser to be counted and refused by its
            // name.
            CLI::Option* extraTextOption = command.add_option("--extra-text", product.extraText);
            refused = {textOption, paramOption, extraTextOption};
            for (CLI::Option* option : refused) {
                // CLI11 leaves an option with an empty group name out of the help but still parses
                // and counts it.
                option->group("");
            }
            // The other two refused options are in the list already. This one is added so that it
            // conflicts with --input as they do.
            options.push_back(extraTextOption);
        }
    }

    // The first refused option given, or null.
    const CLI::Option* RefusedGiven() const {
        // Searches in the order of the list, not of the command line: after "--extra-text a --text
        // b" the answer is --text. For link the list is empty and the answer is null.
        const auto given = std::find_if(refused.begin(), refused.end(), [](const CLI::Option* o) { return o->count() > 0; });
        return given == refused.end() ? nullptr : *given;
    }

    // Whether --input came with options it replaces. Checked after parsing
    // rather than declared to CLI11, whose help would list every pair.
    bool Conflicting() const {
        // Needs a finished parse. Any use of a listed option counts, even one that repeats its
        // default.
        return inputOption->count() > 0 &&
               std::any_of(options.begin(), options.end(), [](const CLI::Option* o) { return o->count() > 0; });
    }

    // Turns the parsed options into the input of link and capture. With --input the file supplies
    // everything and the options are not looked at, so callers test Conflicting first.
    KbLinkRecord::ErrorInput Read() const {
        if (!input.empty()) {
            return KbLinkRecord::ReadErrorInput(KbLinkTool::ReadInput(input));
        }
        KbLinkRecord::ErrorInput result;
        // Set before the early return, so that a product without an error still reaches the
        // caller.
        result.product = product.Product();
        // Without --code the chain stays empty, and the other error options, --cause included, are
        // not read.
        if (code.empty()) {
            return result;
        }
        KbLinkRecord::ErrorRecordInput head;
        head.code = static_cast<std::uint32_t>(ParseCode(code));
        head.extra = ParseExtra(extra);
        head.text = ParseWideText(text);
        for (const std::string& parameter : parameters) {
            head.parameters.push_back(KbLinkRecord::ParseParameterOption(parameter));
        }
        result.chain.push_back(head);
        // Causes follow the head in the order given: "--code 5 --cause 7 --cause 9" makes a chain
        // of 5, 7, 9. Only the head carries text, companion value and parameters from the command
        // line; a cause gets just its code.
        for (const std::string& cause : causes) {
            KbLinkRecord::ErrorRecordInput record;
            record.code = static_cast<std::uint32_t>(ParseCode(cause));
            result.chain.push_back(record);
        }
        return result;
    }
};

// Returns the exit code as well as printing, so that a command can end with "return Usage(...)".
int Usage(const std::string& message) {
    std::cerr << "kblink: " << message << '\n';
    return KbLinkTool::kExitUsage;
}

using KbLinkTool::CommandRun;

// Each command below declares its options on `app` and returns what runs it.

int RefuseInputWithOptions() {
    return Usage("--input replaces the error and product options; give one or the other");
}

CommandRun AddLinkCommand(CLI::App& app) {
    // Shared ownership keeps the options alive after this function returns: the parser writes into
    // them later, and the returned function reads them after that.
    auto options = std::make_shared<ErrorOptions>();
    options->AddTo(*app.add_subcommand("link", "Build the link for an error chain (GetLinkByError)"));
    return [options] {
        // Has to come before Read, which would take the file and drop the options without a word.
        if (options->Conflicting()) {
            return RefuseInputWithOptions();
        }
        const std::string output = KbLinkTool::LinkCommand(options->Read());
        // The warning goes to standard error, so that standard output carries the link alone and
        // can be piped.
        KbLinkTool::WarnOfLongLink(output, std::cerr);
        KbLinkTool::WriteOutput("", output);
        return 0;
    };
}

CommandRun AddCaptureCommand(CLI::App& app) {
    // One allocation holds everything the parser writes to for this command, so the lambda has a
    // single pointer to capture.
    struct Options {
        ErrorOptions error;
        std::string path;
    };
    auto options = std::make_shared<Options>();
    CLI::App* capture = app.add_subcommand("capture", "Capture a stored record for an error (GetRawInfoByError)");
    options->error.AddTo(*capture, false);
    capture->footer(
        "A capture keeps the codes and companion values of the chain, the machine facts and the product, "
        "not descriptions, parameters or the extra text: capture refuses --text, --param and --extra-text, "
        "and warns when an --input file holds any of them.");
    capture->add_option("-o,--output", options->path, "write the record to this file instead of stdout")
        ->type_name("FILE");
    return [options] {
        // The conflict is tested first: "--input f --text x" is reported as mixing the two, not as
        // a refused option.
        if (options->error.Conflicting()) {
            return RefuseInputWithOptions();
        }
        if (const CLI::Option* refused = options->error.RefusedGiven()) {
            return Usage("capture: --" + refused->get_lnames().front() +
                         " is refused: a capture keeps the codes and companion values of the chain, not its texts");
        }
        const KbLinkRecord::ErrorInput input = options->error.Read();
        // Texts given as options have been refused by now, so what this can still find comes from
        // the --input file.
        KbLinkTool::WarnOfUncapturedTexts(input, std::cerr);
        // The path is empty unless -o was given, and then the record goes to standard output.
        KbLinkTool::WriteOutput(options->path, KbLinkTool::CaptureCommand(input));
        KbLinkTool::FlushStandardOutput();
        return 0;
    };
}

CommandRun AddFromRawCommand(CLI::App& app) {
    struct Options {
        KbLinkTool::FromRawOptions record;
        ProductOptions product;
    };
    auto options = std::make_shared<Options>();
    CLI::App* fromRaw = app.add_subcommand("from-raw", "Build the link for a stored record (GetLinkByRawInfo)");
    // A name without dashes declares a positional. The empty type name keeps the help from showing
    // a type beside a name that already says FILE, and that name is also what makes the shells
    // complete files here.
    fromRaw->add_option("FILE", options->record.recordPath, "the stored record (- for stdin)")
        ->type_name("")
        ->required();
    fromRaw->add_option("--log", options->record.logPath,
                        "attach this file as the log text (key 19): UTF-8 with or without a byte-order mark, "
                        "or UTF-16LE or UTF-16BE with one")
        ->type_name("FILE");
    // False leaves out --extra-text, so the product built below has an empty extra text.
    options->product.AddTo(*fromRaw, false,
                           "The product, only for the keys the record lacks: a key the record holds wins, and the "
                           "option is ignored with a warning");
    return [options] {
        // Product fills in defaults, so on its own it cannot show what the user chose. With
        // "--build 0" and with no --build the number is 0 either way, but only the first puts key
        // 9 in givenProduct.
        options->record.product = options->product.Product();
        options->record.givenProduct = options->product.Given();
        const std::string output = KbLinkTool::FromRawCommand(options->record, std::cerr);
        KbLinkTool::WarnOfLongLink(output, std::cerr);
        KbLinkTool::WriteOutput("", output);
        return 0;
    };
}

CommandRun AddDecodeCommand(CLI::App& app) {
    auto options = std::make_shared<KbLinkTool::DecodeOptions>();
    options->baseUrl = KBLINK_BUILD_BASE_URL;
    options->buildKey = KBLINK_BUILD_KEY;
    // The options are handed over by reference and stay valid because the lambda below shares
    // ownership of them.
    KbLinkTool::AddDecodeOptions(*app.add_subcommand("decode", "Show what a link carries, as the service reads it"),
                                 *options);
    return [options] {
        if ((options->link.empty() || options->link == "-") && KbLinkTool::StandardInputIsTerminal()) {
            // Without a link the command waits for one, which looks like a hang to someone who forgot it.
            std::cerr << KbLinkTool::ReadingFromTerminalNotice(options->batch) << std::flush;
        }
        // A single link is passed on as it stands, even when empty or "-". Only the batch form
        // picks its input stream here.
        if (!options->batch) {
            KbLinkTool::WriteOutput("", KbLinkTool::DecodeCommand(*options));
            return 0;
        }
        // Wraps a link given as an argument in a stream, so that DecodeBatch reads it the same way
        // as standard input. It has to live until DecodeBatch returns.
        std::istringstream given(options->link);
        const bool fromStandardInput = options->link.empty() || options->link == "-";
        // Standard input read through the C library's stream, as it is by
        // default, takes a call per byte; unsynchronised, the stream reads
        // whatever has arrived, in blocks, and a line is found in the block.
        // Nothing has been read or written through the standard streams yet.
        if (fromStandardInput) {
            std::ios::sync_with_stdio(false);
        }
        // The last argument is null when standard error is not a terminal. A true result becomes
        // the exit code kExitFault, after the output has been flushed.
        const bool failed = KbLinkTool::DecodeBatch(
            *options, fromStandardInput ? std::cin : static_cast<std::istream&>(given), std::cout,
            KbLinkTool::StandardOutputIsLive(), KbLinkTool::StandardErrorIsTerminal() ? &std::cerr : nullptr);
        KbLinkTool::FlushStandardOutput();
        return failed ? KbLinkTool::kExitFault : 0;
    };
}

CommandRun AddMachineCommand(CLI::App& app) {
    // Even a single bool is shared: the parser needs an address to write the flag to that outlives
    // this function.
    auto json = std::make_shared<bool>(false);
    app.add_subcommand("machine", "Show the machine facts the library reports here")
        ->add_flag("--json", *json, "print JSON instead of a table");
    return [json] {
        KbLinkTool::WriteOutput("", KbLinkTool::MachineCommand(*json));
        return 0;
    };
}

CommandRun AddHelpCommand(CLI::App& app) {
    auto command = std::make_shared<std::string>();
    app.add_subcommand("help", "Show the help of kblink or of one command")
        ->add_option("COMMAND", *command, "the command whose options to show")
        ->type_name("");
    // The app is captured by reference, so this function must not outlive it. Moving the
    // CommandLine is fine, because the app sits on the heap behind a unique_ptr and keeps its
    // address.
    return [&app, command] {
        // COMMAND is not required, so a bare "kblink help" arrives here with an empty string.
        if (command->empty()) {
            // app.help() would show the help of the command being run, this one.
            KbLinkTool::WriteOutput("", app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
            return 0;
        }
        const CLI::App* chosen = KbLinkTool::FindCommand(app, *command);
        if (chosen == nullptr) {
            std::cerr << KbLinkTool::UnknownCommandMessage(app, *command);
            return KbLinkTool::kExitUsage;
        }
        // The tool's name is passed as the prefix, so that the usage line reads "kblink link" and
        // not just "link".
        KbLinkTool::WriteOutput("", chosen->help(app.get_name()));
        return 0;
    };
}

}  // namespace

namespace KbLinkTool {

CommandLine DeclareCommandLine() {
    CommandLine line;
    // ManualPage strips the leading "kblink: " from this description, so a change to that prefix
    // also shows in the manual page.
    line.app = std::make_unique<CLI::App>("kblink: make, capture, replay and decode knowledge-base links", "kblink");
    CLI::App& app = *line.app;
    // Exactly one command has to be given.
    app.require_subcommand(1);
    // Adjacent literals are joined at compile time, so KB_LINK_VERSION_STRING must be a string
    // literal. The library's version is asked for at run time and printed on a second line.
    app.set_version_flag("--version", std::string("kblink " KB_LINK_VERSION_STRING "\nlibrary kb_link ") +
                                          KbLink::LibraryVersion().text);
    // Unknown words are kept rather than thrown at, so that they can be named
    // with the nearest option of their own command.
    app.allow_extras();

    // Each call declares its command on the app as a side effect. Elements of a braced list are
    // evaluated from left to right, so this is also the order of declaration. The names repeat
    // those passed to add_subcommand, so renaming a command means changing both.
    line.commands = {
        {"link", AddLinkCommand(app)},
        {"capture", AddCaptureCommand(app)},
        {"from-raw", AddFromRawCommand(app)},
        {"decode", AddDecodeCommand(app)},
        {"machine", AddMachineCommand(app)},
        {"serve", KbLinkServe::AddServeCommand(app, KBLINK_BUILD_BASE_URL, KBLINK_BUILD_KEY)},
        {"help", AddHelpCommand(app)},
    };
    // The empty filter selects every declared command. Calling it without an argument would return
    // only the commands that were parsed, and nothing has been parsed yet.
    for (CLI::App* command : app.get_subcommands({})) {
        command->allow_extras();
    }
    // Set after the commands, which would otherwise inherit it.
    app.footer(ExitStatusText);
    return line;
}

}  // namespace KbLinkTool
