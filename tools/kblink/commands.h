// The commands of kblink, each given its options already parsed. Each returns
// what it prints; faults are thrown (KbLinkDecoder::DecodeError,
// KbLinkRecord::FormatError, IoError) and main turns them into exit status 1.
#ifndef KB_LINK_TOOLS_KBLINK_COMMANDS_H
#define KB_LINK_TOOLS_KBLINK_COMMANDS_H

#include <string>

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
    std::string link;  // empty or "-" for standard input
    std::string baseUrl;
    std::string key;
    bool json = false;
};

std::string DecodeCommand(const DecodeOptions& options);

// The machine facts of this process, as the library reports them.
std::string MachineCommand(bool json);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_COMMANDS_H
