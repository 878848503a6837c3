// Reading and writing whole texts through the standard streams, so that the
// tool runs the same on every platform.
#ifndef KB_LINK_TOOLS_KBLINK_TOOL_IO_H
#define KB_LINK_TOOLS_KBLINK_TOOL_IO_H

#include <stdexcept>
#include <string>
#include <string_view>

namespace KbLinkTool {

// A file that cannot be read or written.
class IoError : public std::runtime_error {
public:
    explicit IoError(const std::string& message) : std::runtime_error(message) {}
};

// The whole content of `path`, byte for byte, or of standard input for "-".
std::string ReadInput(const std::string& path);

// Replaces the file `path` by `text`, or writes `text` to standard output for
// an empty path or "-". The file is replaced only once `text` is written whole;
// on any failure an existing file is left as it was.
void WriteOutput(const std::string& path, std::string_view text);

// Flushes standard output; throws IoError when anything written to it was lost.
void FlushStandardOutput();

// `text` without leading and trailing spaces, tabs and line breaks.
std::string_view TrimSpace(std::string_view text);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_TOOL_IO_H
