// The commands of kblink, each given its options already parsed. Each returns
// what it prints; faults are thrown (KbLinkDecoder::DecodeError,
// KbLinkRecord::FormatError, IoError) and main turns them into exit status 1.
#ifndef KB_LINK_TOOLS_KBLINK_COMMANDS_H
#define KB_LINK_TOOLS_KBLINK_COMMANDS_H

#include <string>

namespace CLI {
class App;
}

#include "error_input.h"
#include "kb_link.h"

namespace KbLinkTool {

// The link GetLinkByError makes for the chain and product, with a line break.
std::string LinkCommand(const KbLinkRecord::ErrorInput& input);

// The RawInfo GetRawInfoByError captures, as a stored record.
std::string CaptureCommand(const KbLinkRecord::ErrorInput& input);

struct FromRawOptions {
    std::string recordPath;  // "-" for standard input
    std::string logPath;     // empty for none; a UTF-8 file, stored as UTF-16
    KbLink::ProductProperty product;
};

// The link GetLinkByRawInfo makes for a stored record, with a line break.
std::string FromRawCommand(const FromRawOptions& options);

struct DecodeOptions {
    std::string link;      // empty or "-" for standard input
    std::string baseUrl;
    std::string keysPath;  // a key file; empty for none
    std::string key;       // a key given on the command line; empty for none
    std::string buildKey;  // the key of this build, when nothing else is given
    unsigned codePage = 0;
    bool json = false;
    bool batch = false;
};

// The environment variable that holds a key, so that it need not appear on a
// command line.
inline constexpr const char* KeyVariable = "KBLINK_KEY";

// The options of `kblink decode`, declared to CLI11.
void AddDecodeOptions(CLI::App& decode, DecodeOptions& options);

// One report; with `batch`, one JSON line per input line, a fault on its own
// line. Returns the exit status's reason in `failed`.
std::string DecodeCommand(const DecodeOptions& options, bool& failed);

// The machine facts of this process, as the library reports them.
std::string MachineCommand(bool json);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_COMMANDS_H
