// The files an operator writes for `kblink serve`, each read and checked at
// start and again on a reload. A fault names the file and the line, never the line's text: a
// users file holds password hashes.
#ifndef KB_LINK_SERVICE_SERVICE_CONFIG_H
#define KB_LINK_SERVICE_SERVICE_CONFIG_H

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "password_hash.h"

namespace KbLinkServe {

class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(const std::string& message) : std::runtime_error(message) {}
};

// User name to password hash.
using SupportUsers = std::map<std::string, PasswordHash, std::less<>>;

// One "name:hash" per line, the hash made by `kblink serve --hash-password`;
// blank lines and lines starting with "#" are skipped. A name is printable
// ASCII without ":"; each appears once; the file has at least one user.
SupportUsers ParseSupportUsers(std::string_view text, const std::string& name);

// The file's bytes; ConfigError when it cannot be read.
std::string ReadConfigFile(const std::string& path);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_SERVICE_CONFIG_H
