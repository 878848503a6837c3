// The HTTP/1.1 transport of kblink serve, on an event loop: one small session
// per connection, a fixed number of threads running the loop, a deadline on
// every read and write, and caps on connections per client and in total. It
// knows no route; a RequestHandler answers each request.
#ifndef KB_LINK_SERVICE_HTTP_TRANSPORT_H
#define KB_LINK_SERVICE_HTTP_TRANSPORT_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "http_exchange.h"
#include "request_head.h"

namespace KbLinkServe {

struct TransportOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port, named in the start line
    std::string tlsCert;  // both or neither
    std::string tlsKey;
    std::size_t threads = 4;
    HeadLimits limits;
    // The request line and headers must arrive within headerTimeout of the
    // request's first byte (of the connection, for its first request), the
    // body within bodyTimeout of the head; a kept connection may wait
    // idleTimeout for its next request, and each reply must leave within
    // writeTimeout.
    std::chrono::milliseconds headerTimeout{10000};
    std::chrono::milliseconds bodyTimeout{10000};
    std::chrono::milliseconds idleTimeout{10000};
    std::chrono::milliseconds writeTimeout{10000};
    std::size_t maxConnectionsPerClient = 64;
    std::size_t maxConnections = 10000;
};

// Hooks of the running transport: a reload asked for with SIGHUP.
struct TransportEvents {
    std::function<void()> reload;
};

// Listens, then serves until SIGINT or SIGTERM, finishes the requests in
// flight and returns 0; 1 when it cannot start (a port in use, among others).
// The start line ("kblink serve: listening on http://HOST:PORT") and one line
// per request go to `log`.
int ServeHttp(const TransportOptions& options, RequestHandler& handler, const TransportEvents& events,
              std::ostream& log);

// The path as the access log shows it: every byte outside printable ASCII
// (and the backslash) as \xHH, so that one request stays one line and no
// escape sequence reaches a terminal; the token of /errorcode/ and any long
// segment (a token under another path) replaced by "…".
std::string LoggedPath(const std::string& path);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_HTTP_TRANSPORT_H
