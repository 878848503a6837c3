// The password that `kblink serve --hash-password` hashes. It is read from
// standard input, never taken as an argument, which other users of the
// machine could read from the process list.
#ifndef KB_LINK_SERVICE_PASSWORD_PROMPT_H
#define KB_LINK_SERVICE_PASSWORD_PROMPT_H

#include <optional>
#include <ostream>
#include <string>

namespace KbLinkServe {

struct PasswordEntry {
    std::optional<std::string> password;
    std::string fault;  // why there is none, for a person
};

// When standard input is a terminal: asks on `prompt` twice with the
// terminal's echo off, and the two answers must match; the echo comes back
// whatever happens, also when a signal ends the process at the prompt. From a
// pipe or a file: the first line of standard input, without its line break.
// An empty password is refused.
PasswordEntry ReadPasswordToHash(std::ostream& prompt);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_PASSWORD_PROMPT_H
