/*
 * Asks the kernel about each stream's descriptor, without reading from or writing to the stream
 * itself.
 */
#include "standard_streams.h"

#include <sys/stat.h>
#include <unistd.h>

namespace KbLinkTool {

bool StandardOutputIsLive() {
    struct stat status {};
    // A closed descriptor makes fstat fail, and the answer is then the same as for a plain file.
    if (::fstat(STDOUT_FILENO, &status) != 0) {
        return false;
    }
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || ::isatty(STDOUT_FILENO) == 1;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

const char* ReadingFromTerminalNotice(bool batch) {
    return batch ? "kblink: reading links from standard input, one per line; end with Ctrl-D\n"
                 : "kblink: reading a link from standard input; paste it, then press Ctrl-D\n";
}

}  // namespace KbLinkTool
