// The commands of kblink, each given its options already parsed. Each returns
// what it prints; faults are thrown (KbLinkDecoder::DecodeError,
// KbLinkRecord::FormatError, IoError, LogError) and main turns them into exit
// status 1.
#ifndef KB_LINK_TOOLS_KBLINK_COMMANDS_H
#define KB_LINK_TOOLS_KBLINK_COMMANDS_H

#include <cstddef>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

#include "error_input.h"
#include "kb_link.h"

namespace KbLinkTool {

// A log file that is neither UTF-8 nor UTF-16 with a byte-order mark.
class LogError : public std::runtime_error {
public:
    explicit LogError(const std::string& message) : std::runtime_error(message) {}
};

// The link GetLinkByError makes for the chain and product, with a line break.
std::string LinkCommand(const KbLinkRecord::ErrorInput& input);

// The RawInfo GetRawInfoByError captures, as a stored record.
std::string CaptureCommand(const KbLinkRecord::ErrorInput& input);

// Warns on `warnings` when the input holds texts a capture does not keep.
void WarnOfUncapturedTexts(const KbLinkRecord::ErrorInput& input, std::ostream& warnings);

struct FromRawOptions {
    std::string recordPath;  // "-" for standard input
    std::string logPath;     // empty for none; UTF-8 or UTF-16 with a byte-order mark, stored as UTF-16
    KbLink::ProductProperty product;
    // The product options given, with the key each fills: named in a warning
    // when the record holds that key already.
    std::vector<std::pair<KbLink::FieldKey, std::string>> givenProduct;
};

// The link GetLinkByRawInfo makes for a stored record, with a line break.
// Warns on `warnings` of each given product option the record overrides.
std::string FromRawCommand(const FromRawOptions& options, std::ostream& warnings);

// Many web servers refuse a request line longer than this.
inline constexpr std::size_t LongLinkBytes = 8192;

// Warns on `warnings` when the link (with its line break) is longer than
// LongLinkBytes.
void WarnOfLongLink(const std::string& linkLine, std::ostream& warnings);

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

// One report of the link given or read from standard input.
std::string DecodeCommand(const DecodeOptions& options);

// `decode --batch`: one JSON line per line of `in`, a fault on its own line,
// written in blocks; when `flushEachLine` (a reader waits on a pipe or a
// terminal for each one) the reports so far are written and flushed whenever
// the next line has not arrived yet, so that memory stays flat and a growing
// log can be followed. With `progress`, the count of lines
// and their rate go there once a second. Answers whether any line failed;
// throws IoError when a line cannot be read or written.
bool DecodeBatch(const DecodeOptions& options, std::istream& in, std::ostream& out, bool flushEachLine,
                 std::ostream* progress);

// The machine facts of this process, as the library reports them.
std::string MachineCommand(bool json);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_COMMANDS_H
