// The HTTP server around the routes: every limit, timeout and header is set
// here, once, before the first connection is accepted.
#ifndef KB_LINK_SERVICE_SERVER_H
#define KB_LINK_SERVICE_SERVER_H

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

#include "routes.h"

namespace KbLinkServe {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port, named in the start line
    std::string tlsCert;  // both or neither
    std::string tlsKey;
    std::size_t threads = 16;
    std::chrono::milliseconds readTimeout{10000};
    std::chrono::milliseconds writeTimeout{10000};
    std::size_t bodyLimit = 1024 * 1024;
};

// Serves until SIGINT or SIGTERM, then finishes the requests in flight and
// returns 0; 1 when it cannot start. The start line ("kblink serve:
// listening on http://HOST:PORT") and one line per request go to `log`.
int RunServer(const Service& service, const ServerOptions& options, std::ostream& log);

// The path as the access log shows it: the token of /errorcode/ and any long
// segment (a token under another path) replaced by "…".
std::string LoggedPath(const std::string& path);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_SERVER_H
