// Writing an output file where its path points, one file per platform.
#ifndef KB_LINK_TOOLS_KBLINK_OUTPUT_FILE_H
#define KB_LINK_TOOLS_KBLINK_OUTPUT_FILE_H

#include <string>
#include <string_view>

namespace KbLinkTool {

// Writes `text` to what `path` names. A regular file (or a missing one) is
// replaced whole, through a new file beside it that takes its place only once
// `text` is written, so that on any failure the old file stays as it was; a
// symbolic link is followed and the file it names is replaced, the link
// staying a link. A device, a fifo or a socket is opened and written as it
// is. Throws IoError, naming `path`.
void WriteOutputFile(const std::string& path, std::string_view text);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_OUTPUT_FILE_H
