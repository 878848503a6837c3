/*
 * Judges each stream by the type of its handle and words the notices for the console's
 * end-of-input keys.
 */
#include "standard_streams.h"

#include <windows.h>

namespace KbLinkTool {

bool StandardOutputIsLive() {
    const DWORD type = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE));
    // A disk file reports FILE_TYPE_DISK and an unusable handle FILE_TYPE_UNKNOWN, so both give
    // false.
    return type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

bool StandardErrorIsTerminal() { return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR; }

bool StandardInputIsTerminal() { return GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR; }

const char* ReadingFromTerminalNotice(bool batch) {
    return batch ? "kblink: reading links from standard input, one per line; end with Ctrl-Z and Enter\n"
                 : "kblink: reading a link from standard input; paste it, then press Ctrl-Z and Enter\n";
}

}  // namespace KbLinkTool
