// The service's routes, each one function from what the request carries to a
// reply. They know nothing of HTTP connections: authentication, the origin
// check, limits and headers are the server's (server.cpp).
#ifndef KB_LINK_SERVICE_ROUTES_H
#define KB_LINK_SERVICE_ROUTES_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kb_link_decoder.h"
#include "service_config.h"

namespace KbLinkStore {
class Recorder;
}

namespace KbLinkServe {

// What the routes read, fixed at start.
struct Service {
    KbLinkDecoder::DecoderSettings settings;  // the base URL of pasted links and the keys
    bool labelledKeys = false;                // keys from a key file: reports name the key's label
    ArticleMap articles;
    std::optional<SupportUsers> supportUsers;  // none: the support paths are not served
    std::shared_ptr<KbLinkStore::Recorder> recorder;  // null: visits are not recorded (--store none)
};

struct Reply {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::string location;  // for a redirect
};

// GET /errorcode/<token>: 302 to the head error's article, else 200 with a
// page that says there is none, or 400 for a token that cannot be read.
Reply ErrorCodeRoute(const Service& service, std::string_view token);

// GET /support, POST /support/decode and POST /support/decode.json, for a
// signed-in support user. `pasted` is the link as it was pasted.
Reply SupportFormRoute();
Reply SupportDecodeRoute(const Service& service, std::string_view pasted);
Reply SupportDecodeJsonRoute(const Service& service, std::string_view pasted);

// GET /healthz and GET /style.css.
Reply HealthRoute();
// GET /healthz/store: whether the store takes visits, and how many were
// stored, dropped and are queued; 503 while the store is not reachable.
Reply HealthStoreRoute(const Service& service);
Reply StyleRoute();

// A page for a status without a route of its own (404, 413, ...).
Reply StatusRoute(int status);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_ROUTES_H
