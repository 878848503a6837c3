// Windows: the new content replaces the file by a rename once it is written
// whole. Windows has no device files, fifos or sockets under ordinary paths.
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "tool_io.h"

namespace KbLinkTool {
namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

// A name for the new content beside `path`, in the same folder so that the
// rename that puts it in place never crosses file systems.
fs::path TemporaryBeside(const fs::path& path) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::path(path).concat(".kblink-" + std::to_string(random()) + ".tmp");
        std::error_code error;
        if (!fs::exists(candidate, error) && !error) {
            return candidate;
        }
    }
    throw IoError("cannot find a free temporary name beside " + path.string());
}

}  // namespace

void WriteOutputFile(const std::string& path, std::string_view text) {
    // The new content goes to a file of its own and replaces `path` only once
    // it is complete, so an existing file survives every failure whole.
    const fs::path target(path);
    const fs::path temporary = TemporaryBeside(target);
    errno = 0;
    std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
    if (file == nullptr) {
        throw IoError("cannot write " + path + Reason(errno));
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    int writeError = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw IoError("cannot write " + path + Reason(writeError));
    }
    std::error_code error;
    const fs::file_status old = fs::status(target, error);
    if (!error && fs::is_regular_file(old)) {
        fs::permissions(temporary, old.permissions(), error);
    }
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw IoError("cannot write " + path + ": " + error.message());
    }
}

}  // namespace KbLinkTool
