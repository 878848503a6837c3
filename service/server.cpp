#include "server.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "form_body.h"
#include "sign_in.h"
#include "support_report.h"

namespace KbLinkServe {
namespace {

// The OWASP set, and HSTS where the service ends TLS itself.
std::shared_ptr<const HttpHeaders> SecureHeaders(bool tls) {
    HttpHeaders headers{
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    };
    if (tls) {
        headers.emplace_back("Strict-Transport-Security", "max-age=63072000");
    }
    return std::make_shared<const HttpHeaders>(std::move(headers));
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string HeaderOr(const HttpRequest& request, std::string_view name) {
    const std::string* value = request.Header(name);
    return value == nullptr ? std::string() : *value;
}

// host:port of an origin or a referrer address, lower case; empty when it has
// no such part.
std::string Authority(const std::string& address) {
    const std::size_t start = address.find("://");
    if (start == std::string::npos) {
        return {};
    }
    return Lower(address.substr(start + 3, address.find_first_of("/?#", start + 3) - (start + 3)));
}

// A browser sends Origin with every POST (as "null" when its referrer policy
// hides it, as ours does) and Sec-Fetch-Site where it knows that header;
// a request that carries either must show it comes from this service's own
// pages. A request with neither comes from a program, not from a page another
// site could make the user's browser send. The scheme is left out of the
// comparison because a proxy in front may end TLS.
bool FromOwnOrigin(const HttpRequest& request) {
    const std::string host = Lower(HeaderOr(request, "host"));
    if (host.empty()) {
        return false;
    }
    const std::string origin = HeaderOr(request, "origin");
    const std::string site = HeaderOr(request, "sec-fetch-site");
    if (!site.empty() && site != "same-origin") {
        return false;
    }
    if (!origin.empty() && origin != "null") {
        return Authority(origin) == host;
    }
    if (origin == "null" && site.empty()) {
        return false;
    }
    const std::string referrer = HeaderOr(request, "referer");
    return referrer.empty() || Authority(referrer) == host;
}

bool IsInsightsPath(std::string_view path) {
    return path == "/support/insights" || path == "/support/insights/gaps" || path == "/support/insights/versions" ||
           path == "/support/insights/code";
}

// The token under /errorcode/, or nothing when `path` is not a link's.
std::optional<std::string_view> LinkToken(std::string_view path) {
    constexpr std::string_view kPrefix = "/errorcode/";
    if (path.substr(0, kPrefix.size()) != kPrefix) {
        return std::nullopt;
    }
    const std::string_view token = path.substr(kPrefix.size());
    if (token.empty() || token.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    return token;
}

std::optional<boost::asio::ip::address> ParseAddress(std::string_view text) {
    boost::system::error_code error;
    const boost::asio::ip::address address = boost::asio::ip::make_address(std::string(text), error);
    if (error) {
        return std::nullopt;
    }
    return address;
}

// The configuration one request is served with, from its head to its reply.
struct ServiceSet {
    Service service;
    std::unique_ptr<SignInGate> gate;  // with support users only
};

std::shared_ptr<ServiceSet> MakeSet(Service service) {
    auto set = std::make_shared<ServiceSet>();
    set->service = std::move(service);
    if (set->service.supportUsers) {
        set->gate = std::make_unique<SignInGate>(*set->service.supportUsers);
    }
    return set;
}

using DecodeRoute = Reply (*)(const Service&, const PastedForm&);

class ServiceHandler final : public RequestHandler {
public:
    ServiceHandler(std::shared_ptr<ServiceSet> set, const ServerOptions& options)
        : set_(std::move(set)), secureHeaders_(SecureHeaders(!options.tlsCert.empty())) {
        for (const std::string& proxy : options.trustedProxies) {
            if (const std::optional<boost::asio::ip::address> address = ParseAddress(proxy)) {
                trustedProxies_.push_back(*address);
            }
        }
    }

    void Replace(std::shared_ptr<ServiceSet> set) {
        const std::lock_guard<std::mutex> lock(mutex_);
        set_ = std::move(set);
    }

    Admission Admit(const HttpRequest& head) override {
        const std::shared_ptr<ServiceSet> set = Current();
        const std::string& path = head.path;
        const bool get = head.method == "GET" || head.method == "HEAD";
        if (path.rfind("/errorcode/", 0) == 0) {
            const std::optional<std::string_view> token = LinkToken(path);
            if (!token) {
                return Refusal(404);
            }
            return get ? Send(ErrorCodeRoute(set->service, *token, HeaderOr(head, "accept-language")))
                       : NotAllowed("GET, HEAD");
        }
        if (path == "/healthz") {
            return get ? Send(HealthRoute()) : NotAllowed("GET, HEAD");
        }
        if (path == "/healthz/store") {
            return get ? Send(HealthStoreRoute(set->service)) : NotAllowed("GET, HEAD");
        }
        if (path == "/style.css") {
            return get ? Send(StyleRoute()) : NotAllowed("GET, HEAD");
        }
        if (set->gate && (path == "/support" || path == "/support/decode" || path == "/support/decode.json" ||
                          IsInsightsPath(path))) {
            return AdmitSupport(head, set);
        }
        return Refusal(404);
    }

    HttpReply Refusal(int status) override {
        HttpReply reply = Send(StatusRoute(status));
        if (status == 401) {
            reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"kblink support\", charset=\"UTF-8\"");
        }
        return reply;
    }

private:
    std::shared_ptr<ServiceSet> Current() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return set_;
    }

    HttpReply Send(const Reply& route) const {
        HttpReply reply;
        reply.status = route.status;
        reply.common = secureHeaders_;
        reply.headers.emplace_back("Content-Type", route.contentType);
        if (!route.location.empty()) {
            reply.headers.emplace_back("Location", route.location);
        }
        reply.body = route.body;
        return reply;
    }

    HttpReply TooMany(std::chrono::seconds wait) {
        HttpReply reply = Refusal(429);
        reply.headers.emplace_back("Retry-After", std::to_string(wait.count()));
        return reply;
    }

    HttpReply NotAllowed(const char* allowed) {
        HttpReply reply = Refusal(405);
        reply.headers.emplace_back("Allow", allowed);
        return reply;
    }

    // Signs the user in before anything of the body is read: a refused
    // request never gets its "100 Continue". A credential not seen before is
    // hashed off the event loop.
    Admission AdmitSupport(const HttpRequest& head, const std::shared_ptr<ServiceSet>& set) {
        const bool form = head.path == "/support" || IsInsightsPath(head.path);
        if (form ? head.method != "GET" && head.method != "HEAD" : head.method != "POST") {
            return NotAllowed(form ? "GET, HEAD" : "POST");
        }
        const std::string client = ClientAddress(head);
        const SignInClock::time_point now = SignInClock::now();
        if (const std::chrono::seconds wait = failures_.RetryAfter(client, now); wait.count() > 0) {
            return TooMany(wait);
        }
        const std::string authorization = HeaderOr(head, "authorization");
        const SignInOutcome remembered = set->gate->SignIn(authorization, now, false);
        if (remembered == SignInOutcome::NeedsHash) {
            // Counted as a failure until it succeeds, so that many tries sent
            // at once cannot all pass the limit while their hashes run.
            if (const std::chrono::seconds wait = failures_.Reserve(client, now); wait.count() > 0) {
                return TooMany(wait);
            }
            return SlowDecision([this, head, set, client, authorization] {
                const SignInOutcome outcome = set->gate->SignIn(authorization, SignInClock::now());
                if (outcome == SignInOutcome::SignedIn) {
                    failures_.Withdraw(client);
                }
                return Decide(head, set, client, outcome, false);
            });
        }
        if (remembered == SignInOutcome::SignedIn && IsInsightsPath(head.path)) {
            // The store's queries run off the event loop, as a hash does.
            return SlowDecision([this, head, set, client] {
                return Decide(head, set, client, SignInOutcome::SignedIn, false);
            });
        }
        Decision decision = Decide(head, set, client, remembered, true);
        return std::visit([](auto&& taken) -> Admission { return std::move(taken); }, std::move(decision));
    }

    // `countFailure`: whether a wrong credential is still to be counted.
    Decision Decide(const HttpRequest& head, const std::shared_ptr<ServiceSet>& set, const std::string& client,
                    SignInOutcome outcome, bool countFailure) {
        if (outcome != SignInOutcome::SignedIn) {
            if (outcome == SignInOutcome::WrongCredential && countFailure) {
                failures_.AddFailure(client, SignInClock::now());
            }
            return Refusal(401);
        }
        if (head.path == "/support") {
            return Send(SupportFormRoute());
        }
        if (IsInsightsPath(head.path)) {
            return Send(InsightsRoute(set->service, head.path, head.query,
                                      std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count()));
        }
        if (!FromOwnOrigin(head)) {
            return Refusal(403);
        }
        const DecodeRoute route = head.path == "/support/decode" ? SupportDecodeRoute : SupportDecodeJsonRoute;
        return std::make_unique<DecodeRequest>(*this, set, route);
    }

    // The client is the connection's peer, unless the peer is a trusted proxy:
    // then X-Forwarded-For is read from its end, past every trusted proxy, to
    // the first address that is not one.
    std::string ClientAddress(const HttpRequest& head) const {
        std::optional<boost::asio::ip::address> hop = ParseAddress(head.peerAddress);
        std::vector<std::string_view> forwarded;
        for (const auto& [name, value] : head.headers) {
            if (name == "x-forwarded-for") {
                for (std::size_t start = 0; start <= value.size();) {
                    const std::size_t end = std::min(value.find(',', start), value.size());
                    std::string_view element = std::string_view(value).substr(start, end - start);
                    while (!element.empty() && (element.front() == ' ' || element.front() == '\t')) {
                        element.remove_prefix(1);
                    }
                    while (!element.empty() && (element.back() == ' ' || element.back() == '\t')) {
                        element.remove_suffix(1);
                    }
                    forwarded.push_back(element);
                    start = end + 1;
                }
            }
        }
        const auto trusted = [this](const boost::asio::ip::address& address) {
            return std::find(trustedProxies_.begin(), trustedProxies_.end(), address) != trustedProxies_.end();
        };
        while (hop && trusted(*hop) && !forwarded.empty()) {
            const std::optional<boost::asio::ip::address> next = ParseAddress(forwarded.back());
            forwarded.pop_back();
            if (!next) {
                break;  // a name that is no address: the proxy is as far as is known
            }
            hop = next;
        }
        return hop ? hop->to_string() : head.peerAddress;
    }

    class DecodeRequest final : public AdmittedRequest {
    public:
        DecodeRequest(const ServiceHandler& handler, std::shared_ptr<ServiceSet> set, DecodeRoute route)
            : handler_(handler), set_(std::move(set)), route_(route) {}

        HttpReply Handle(const HttpRequest& request) override {
            const std::string type = HeaderOr(request, "content-type");
            const PastedForm pasted{PastedLink(type, request.body),
                                    CodePageOfField(FormField(type, request.body, "codepage").value_or(""))};
            return handler_.Send(route_(set_->service, pasted));
        }

    private:
        const ServiceHandler& handler_;
        std::shared_ptr<ServiceSet> set_;  // the set the request was admitted with, even after a reload
        DecodeRoute route_;
    };

    std::mutex mutex_;
    std::shared_ptr<ServiceSet> set_;
    const std::shared_ptr<const HttpHeaders> secureHeaders_;
    std::vector<boost::asio::ip::address> trustedProxies_;
    FailureLimit failures_;
};

}  // namespace

int RunServer(Service service, const ServiceLoader& reload, const ServerOptions& options, std::ostream& log) {
    ServiceHandler handler(MakeSet(std::move(service)), options);
    TransportEvents events;
    std::mutex reloading;  // two reloads at once would race to be the last
    events.reload = [&] {
        const std::lock_guard<std::mutex> lock(reloading);
        try {
            handler.Replace(MakeSet(reload()));
            log << "kblink serve: reloaded the files" << std::endl;
        } catch (const ConfigError& error) {
            log << "kblink serve: reload refused, the files before stay in use: " << error.what() << std::endl;
        } catch (const std::exception& error) {
            log << "kblink serve: reload refused, the files before stay in use: " << error.what() << std::endl;
        }
    };
    return ServeHttp(options, handler, events, log);
}

}  // namespace KbLinkServe
