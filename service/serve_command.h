// `kblink serve`: the knowledge-base endpoint and the support pages.
#ifndef KB_LINK_SERVICE_SERVE_COMMAND_H
#define KB_LINK_SERVICE_SERVE_COMMAND_H

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace KbLinkServe {

// Declares the serve command on `app` and answers what runs it once the
// command line is parsed and the command was chosen; an empty function where
// the service is not built (Windows). The build's base URL and key are the
// defaults.
std::function<int()> AddServeCommand(CLI::App& app, const std::string& buildBaseUrl, const std::string& buildKey);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_SERVE_COMMAND_H
