#include "standard_streams.h"

#include <sys/stat.h>
#include <unistd.h>

namespace KbLinkTool {

bool StandardOutputIsLive() {
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0) {
        return false;
    }
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || ::isatty(STDOUT_FILENO) == 1;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace KbLinkTool
