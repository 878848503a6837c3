// kblink: makes, captures, replays and decodes knowledge-base links from the
// command line, through the library's three exported operations.
//
// Exit status: 0 on success, 1 for a link or record that cannot be read, 2 for
// a usage error.
#include <CLI/CLI.hpp>

#include <iostream>
#include <new>

#include "command_line.h"
#include "commands.h"
#include "format_error.h"
#include "kb_link_decoder.h"
#include "tool_io.h"
#include "usage_errors.h"

namespace {

using KbLinkTool::kExitFault;
using KbLinkTool::kExitUsage;

int Fault(const std::string& kind, const std::string& message) {
    std::cerr << "kblink: " << kind << ": " << message << '\n';
    return kExitFault;
}

int Usage(const std::string& message) {
    std::cerr << message;
    return kExitUsage;
}

int Run(int argc, char** argv) {
    const KbLinkTool::CommandLine line = KbLinkTool::DeclareCommandLine();
    CLI::App& app = *line.app;
    // The parser would take an unknown command for an argument of the tool
    // itself, so the first word is checked against the commands first.
    if (argc < 2) {
        return Usage(KbLinkTool::MissingCommandMessage(app));
    }
    if (argv[1][0] != '-' && KbLinkTool::FindCommand(app, argv[1]) == nullptr) {
        return Usage(KbLinkTool::UnknownCommandMessage(app, argv[1]));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            app.exit(error);  // the help or the version, on standard output
            KbLinkTool::FlushStandardOutput();
            return 0;
        }
        // A mistyped option is the likeliest cause of any refusal after it.
        if (const std::optional<std::string> leftOver = KbLinkTool::LeftOverMessage(app)) {
            return Usage(*leftOver);
        }
        return Usage(KbLinkTool::ParseErrorMessage(app, error));
    }
    if (const std::optional<std::string> leftOver = KbLinkTool::LeftOverMessage(app)) {
        return Usage(*leftOver);
    }
    for (const auto& [name, run] : line.commands) {
        if (run && app.got_subcommand(name)) {
            return run();
        }
    }
    return 0;
}

}  // namespace

// Every fault of every command ends here, so that no input aborts the tool.
// The messages are the tool's own: a fault of the standard library or of a
// library the tool uses is named by its kind, its text left out, since it
// speaks of the library's insides rather than of the input.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const KbLinkDecoder::DecodeError& error) {
        return Fault(KbLinkDecoder::FaultName(error.fault()), error.what());
    } catch (const KbLinkDecoder::KeyFileError& error) {
        return Fault("key-file", error.what());
    } catch (const KbLinkRecord::FormatError& error) {
        return Fault("bad-record", error.what());
    } catch (const KbLinkTool::IoError& error) {
        return Fault("io", error.what());
    } catch (const KbLinkTool::LogError& error) {
        return Fault("bad-log", error.what());
    } catch (const std::bad_alloc&) {
        return Fault("out-of-memory", "not enough memory for this input");
    } catch (const std::ios_base::failure&) {
        return Fault("io", "a standard stream failed");
    } catch (const std::exception&) {
        return Fault("internal", "the command stopped on a fault of its own; please report it with the command line");
    } catch (...) {
        return Fault("internal", "the command stopped on a fault of its own; please report it with the command line");
    }
}
