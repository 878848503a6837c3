// What the HTTP transport hands the service and takes back. The transport
// frames, limits and times the requests and writes the access log; all that
// the service decides about a request (the route, sign-in, the origin check,
// the headers of its replies) happens behind RequestHandler, which never sees
// a socket.
#ifndef KB_LINK_SERVICE_HTTP_EXCHANGE_H
#define KB_LINK_SERVICE_HTTP_EXCHANGE_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace KbLinkServe {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;  // as sent; a HEAD is handed on as "HEAD"
    std::string path;    // percent-decoded, without the query
    std::string query;   // what follows the first '?', as sent
    HttpHeaders headers;  // names in lower case, values without surrounding white space, in the order sent
    std::string body;     // empty while the head is admitted
    std::string peerAddress;  // the connection's peer, as an IP address in text
    bool tls = false;         // the service ended TLS itself

    // The first header of that name (lower case), or null.
    const std::string* Header(std::string_view lowerName) const {
        for (const auto& [name, value] : headers) {
            if (name == lowerName) {
                return &value;
            }
        }
        return nullptr;
    }
};

struct HttpReply {
    int status = 200;
    // Headers every reply carries, shared rather than copied into each one;
    // written before `headers`.
    std::shared_ptr<const HttpHeaders> common;
    HttpHeaders headers;  // Content-Length and Connection are the transport's
    std::string body;     // not sent for a HEAD; its length still is
};

// A request its handler took at its head, to be answered once its body is
// read. It keeps what the handler decided at the head (the configuration the
// request began with, among others) until then.
class AdmittedRequest {
public:
    virtual ~AdmittedRequest() = default;

    // The whole request, its body read.
    virtual HttpReply Handle(const HttpRequest& request) = 0;
};

// A reply answers the request at its head, and its body is never read.
using Decision = std::variant<HttpReply, std::unique_ptr<AdmittedRequest>>;

// Work too slow for the event loop's threads (a password hash costs a few
// hundred milliseconds), which the transport runs on threads of its own; it
// decides as Admit would have.
using SlowDecision = std::function<Decision()>;

using Admission = std::variant<HttpReply, std::unique_ptr<AdmittedRequest>, SlowDecision>;

// Called from every thread of the transport at once.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;

    // Called once a request's head is complete, before its body is read and
    // before any "100 Continue", which is sent only for a request admitted
    // here.
    virtual Admission Admit(const HttpRequest& head) = 0;

    // The reply for a request the transport refuses by itself (400, 408, 413,
    // 414, 431, 503, ...), with the service's page and headers.
    virtual HttpReply Refusal(int status) = 0;
};

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_HTTP_EXCHANGE_H
