/*
 * Turns the text of a users file into a map from name to parsed hash, and reads files as raw
 * bytes. The parser walks the text line by line and throws ConfigError at the first fault, so a
 * caller gets a complete map or none. It opens no file itself: `name` serves only to label the
 * errors.
 */
#include "service_config.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace KbLinkServe {
namespace {

ConfigError FileError(const std::string& name, std::size_t line, const std::string& message) {
    return ConfigError(name + ":" + std::to_string(line) + ": " + message);
}

}  // namespace

SupportUsers ParseSupportUsers(std::string_view text, const std::string& name) {
    SupportUsers users;
    std::size_t lineNumber = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        // The last line may lack its line break: `end` is then rest.size(), and end + 1 would run
        // past the view, which remove_prefix must not do.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // Counted before blank lines and "#" lines are skipped, so the number in an error matches
        // the operator's editor.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first colon splits the line, so a name cannot hold one. Without a colon, `user` is
        // the whole line and the npos test below refuses it.
        const std::size_t colon = line.find(':');
        const std::string_view user = line.substr(0, colon);
        if (colon == std::string_view::npos || user.empty() ||
            !std::all_of(user.begin(), user.end(), [](char c) { return c > 0x20 && c < 0x7F; })) {
            throw FileError(name, lineNumber, "a line is NAME:HASH, the name printable ASCII without spaces");
        }
        std::optional<PasswordHash> hash = ParsePasswordHash(line.substr(colon + 1));
        if (!hash) {
            throw FileError(name, lineNumber,
                            "the hash is not one made by kblink serve --hash-password (at least " +
                                std::to_string(MinimumHashIterations) + " iterations)");
        }
        // emplace keeps the entry already there and reports false, so a second line for a name is
        // an error and not a silent replacement.
        if (!users.emplace(std::string(user), std::move(*hash)).second) {
            throw FileError(name, lineNumber, "the user appears twice");
        }
    }
    if (users.empty()) {
        throw ConfigError(name + ": the file names no user");
    }
    return users;
}

std::string ReadConfigFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    if (!file || !(bytes << file.rdbuf())) {
        // An empty file leaves the stream failed too; it is read as empty.
        if (file && file.peek() == std::ifstream::traits_type::eof()) {
            return {};
        }
        throw ConfigError(path + ": cannot be read");
    }
    return bytes.str();
}

}  // namespace KbLinkServe
