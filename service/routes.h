// The service's routes, each one function from what the request carries to a
// reply. They know nothing of HTTP connections: authentication, the origin
// check, limits and headers are the server's (server.cpp).
#ifndef KB_LINK_SERVICE_ROUTES_H
#define KB_LINK_SERVICE_ROUTES_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "article_rules.h"
#include "kb_link_decoder.h"
#include "service_config.h"
#include "user_pages.h"

namespace KbLinkStore {
class Recorder;
}

namespace KbLinkServe {

// What the routes read, fixed at start.
struct Service {
    KbLinkDecoder::DecoderSettings settings;  // the base URL of pasted links and the keys
    bool labelledKeys = false;                // keys from a key file: reports name the key's label
    ArticleRules articles;
    SiteLinks site;  // the next step the user pages offer
    std::optional<SupportUsers> supportUsers;  // none: the support paths are not served
    std::shared_ptr<KbLinkStore::Recorder> recorder;  // null: visits are not recorded (--store none)
    std::string storeUrl;  // where the insights pages read the visits; empty with --store none
};

struct Reply {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::string location;  // for a redirect
};

// GET /errorcode/<token>: 302 to the article the most specific matching rule
// gives the link, else 200 with a page that says there is none, or 400 for a
// token that cannot be read. Both pages are in the link's UI language where
// there is a translation, else in the best of `acceptLanguage` (the request's
// header), else in English.
Reply ErrorCodeRoute(const Service& service, std::string_view token, std::string_view acceptLanguage);

// What the support form posts: the link as it was pasted, and the code page
// chosen for narrow text that is not UTF-8 (0: none).
struct PastedForm {
    std::string link;
    unsigned codePage = 0;
};

// GET /support, POST /support/decode and POST /support/decode.json, for a
// signed-in support user.
Reply SupportFormRoute();
Reply SupportDecodeRoute(const Service& service, const PastedForm& pasted);
Reply SupportDecodeJsonRoute(const Service& service, const PastedForm& pasted);

// GET /healthz and GET /style.css.
Reply HealthRoute();
// GET /healthz/store: whether the store takes visits, and how many were
// stored, dropped and are queued; 503 while the store is not reachable.
Reply HealthStoreRoute(const Service& service);
Reply StyleRoute();

// GET /support/insights, /support/insights/gaps, /support/insights/versions
// and /support/insights/code?code=0x...: the visits of a window (the query's
// window=24h|7d|30d or from=&to=), each table also as CSV or JSON
// (&table=NAME&format=csv|json). Each request reads the store on a connection
// of its own.
Reply InsightsRoute(const Service& service, std::string_view path, std::string_view query, std::int64_t nowSeconds);

// A page for a status without a route of its own (404, 413, ...).
Reply StatusRoute(int status);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_ROUTES_H
