// The service behind the HTTP transport: which route answers a request, the
// support sign-in, the origin check and the headers of every reply, all set
// here once at start and again on each reload.
#ifndef KB_LINK_SERVICE_SERVER_H
#define KB_LINK_SERVICE_SERVER_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "http_transport.h"
#include "routes.h"

namespace KbLinkServe {

struct ServerOptions : TransportOptions {
    // Peers whose X-Forwarded-For names the client, for the sign-in limit.
    std::vector<std::string> trustedProxies;
};

// Reads the service's files again; throws ConfigError naming the file and line.
using ServiceLoader = std::function<Service()>;

// Serves `service` until SIGINT or SIGTERM, then finishes the requests in
// flight and returns 0; 1 when it cannot start. SIGHUP replaces the service by
// what `reload` reads, for the requests that begin after it; a set that
// cannot be read is refused in the log and the old one stays.
int RunServer(Service service, const ServiceLoader& reload, const ServerOptions& options, std::ostream& log);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_SERVER_H
