/*
 * Registers no command and answers an empty function, which throws if called.
 */
#include "serve_command.h"

namespace KbLinkServe {

std::function<int()> AddServeCommand(CLI::App&, const std::string&, const std::string&) { return {}; }

}  // namespace KbLinkServe
