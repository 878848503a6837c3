/*
 * Moves whole texts between memory and files or the standard streams, and turns failures into
 * IoError. ReadInput takes "-" from std::cin and other paths through C stdio. WriteOutput hands
 * file paths to WriteOutputFile and flushes standard output at once, so a lost write is noticed
 * before it returns.
 */
#include "tool_io.h"

#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <system_error>

namespace KbLinkTool {
namespace {

namespace fs = std::filesystem;

// Closes the file when its owner goes out of scope, also when ReadAll throws. unique_ptr skips the
// deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Reason(int error) { return error != 0 ? std::string(": ") + std::strerror(error) : std::string(); }

// Reads to the end through C stdio, which reports a read error (a folder, a
// device that refuses) as an error rather than throwing from a stream buffer.
std::string ReadAll(std::FILE* file, const std::string& name) {
    std::string text;
    char block[65536];
    for (;;) {
        // Cleared so that the reason given below cannot come from an earlier, unrelated call.
        errno = 0;
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        text.append(block, got);
        // A short count means the end or an error, and only ferror tells which. A file of exactly
        // 65536 bytes takes a second read, which gets 0.
        if (got < sizeof block) {
            if (std::ferror(file)) {
                throw IoError("cannot read " + name + Reason(errno));
            }
            return text;
        }
    }
}

void WriteStandardOutput(std::string_view text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    FlushStandardOutput();
}

}  // namespace

std::string ReadInput(const std::string& path) {
    if (path == "-") {
        std::ostringstream text;
        // Empty input sets the fail bit of `text`, not of std::cin, and so yields an empty string
        // rather than an error.
        text << std::cin.rdbuf();
        if (std::cin.bad()) {
            throw IoError("cannot read standard input");
        }
        return text.str();
    }
    std::error_code error;
    // Checked first because some platforms open a folder and fail only at the read. If the check
    // itself fails, fopen is left to report why.
    if (fs::is_directory(path, error)) {
        throw IoError("cannot read " + path + ": it is a folder");
    }
    errno = 0;
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw IoError("cannot open " + path + Reason(errno));
    }
    return ReadAll(file.get(), path);
}

void WriteOutput(const std::string& path, std::string_view text) {
    if (path.empty() || path == "-") {
        WriteStandardOutput(text);
        return;
    }
    WriteOutputFile(path, text);
}

void FlushStandardOutput() {
    std::cout.flush();
    // Stream errors stick, so this also catches a write that failed before the flush.
    if (!std::cout) {
        throw IoError("cannot write to standard output");
    }
}

std::string_view TrimSpace(std::string_view text) {
    const char* const space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace KbLinkTool
