#include "server.h"

#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base64_text.h"
#include "pages.h"

namespace KbLinkServe {
namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026

// Set by the signal handler, read by the thread that stops the server: a
// handler may do nothing but store into a lock-free atomic.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) { stopSignal.store(signal); }

const httplib::Headers& SecureHeaders() {
    static const httplib::Headers headers{
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    };
    return headers;
}

void Send(httplib::Response& response, const Reply& reply) {
    response.status = reply.status;
    if (!reply.location.empty()) {
        response.set_header("Location", reply.location);
    }
    response.set_content(reply.body, reply.contentType.c_str());
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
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
bool FromOwnOrigin(const httplib::Request& request) {
    const std::string host = Lower(request.get_header_value("Host"));
    if (host.empty()) {
        return false;
    }
    const std::string origin = request.get_header_value("Origin");
    const std::string site = request.get_header_value("Sec-Fetch-Site");
    if (!site.empty() && site != "same-origin") {
        return false;
    }
    if (!origin.empty() && origin != "null") {
        return Authority(origin) == host;
    }
    if (origin == "null" && site.empty()) {
        return false;
    }
    const std::string referrer = request.get_header_value("Referer");
    return referrer.empty() || Authority(referrer) == host;
}

class SupportGate {
public:
    explicit SupportGate(const SupportUsers& users) : users_(users) {
        // An unknown name is checked against a hash of the same cost, so that
        // the answer's time does not tell which names exist.
        std::optional<PasswordHash> decoy =
            ParsePasswordHash(HashPassword("", users.begin()->second.iterations));
        decoy_ = std::move(*decoy);
    }

    bool Allows(const httplib::Request& request) const {
        const std::string header = request.get_header_value("Authorization");
        if (header.rfind("Basic ", 0) != 0) {
            return false;
        }
        const std::optional<std::string> credentials = KbLinkRecord::DecodeBase64(header.substr(6));
        const std::size_t colon = credentials ? credentials->find(':') : std::string::npos;
        if (colon == std::string::npos) {
            return false;
        }
        const auto user = users_.find(std::string_view(*credentials).substr(0, colon));
        const std::string_view password = std::string_view(*credentials).substr(colon + 1);
        const bool known = user != users_.end();
        return VerifyPassword(password, known ? user->second : decoy_) && known;
    }

private:
    const SupportUsers& users_;
    PasswordHash decoy_;
};

void Refuse(httplib::Response& response, int status) {
    Send(response, StatusRoute(status));
    if (status == 401) {
        response.set_header("WWW-Authenticate", "Basic realm=\"kblink support\", charset=\"UTF-8\"");
    }
}

// The pasted link: the "link" field of a form, else the body as it is. A link
// in the address's query is not taken: it would end up in proxies' logs.
std::string PastedLink(const httplib::Request& request) {
    if (request.is_multipart_form_data()) {
        return request.has_file("link") ? request.get_file_value("link").content : std::string();
    }
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        return request.get_param_value("link");
    }
    return request.body;
}

// The start of the request being handled on this thread, for the access log:
// the logger runs on the handling thread once the reply is written.
thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

class AccessLog {
public:
    explicit AccessLog(std::ostream& out) : out_(out) {}

    void Write(const httplib::Request& request, const httplib::Response& response) {
        std::string duration = "-";
        if (requestStart) {
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - *requestStart)
                                    .count();
            duration = std::to_string(micros / 1000) + "." + std::to_string(micros % 1000 / 100) + "ms";
            requestStart.reset();
        }
        const std::string line = (request.method.empty() ? "-" : request.method) + " " + LoggedPath(request.path) +
                                 " " + std::to_string(response.status) + " " +
                                 std::to_string(response.body.size()) + " " + duration + "\n";
        const std::lock_guard<std::mutex> lock(mutex_);
        out_ << line << std::flush;
    }

private:
    std::ostream& out_;
    std::mutex mutex_;
};

std::unique_ptr<httplib::Server> MakeServer(const ServerOptions& options) {
    if (options.tlsCert.empty()) {
        return std::make_unique<httplib::Server>();
    }
    return std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
}

void SetLimits(httplib::Server& server, const ServerOptions& options) {
    const auto seconds = [](std::chrono::milliseconds time) { return static_cast<time_t>(time.count() / 1000); };
    const auto micros = [](std::chrono::milliseconds time) { return static_cast<time_t>(time.count() % 1000 * 1000); };
    server.set_read_timeout(seconds(options.readTimeout), micros(options.readTimeout));
    server.set_write_timeout(seconds(options.writeTimeout), micros(options.writeTimeout));
    // The wait for the next request on a kept connection, in whole seconds.
    server.set_keep_alive_timeout(std::max<time_t>(1, seconds(options.readTimeout)));
    server.set_keep_alive_max_count(100);
    server.set_payload_max_length(options.bodyLimit);
    // A reply leaves in more than one write (head, then body); with Nagle's
    // algorithm the second waits for the client's delayed acknowledgement,
    // about 40 ms on Linux.
    server.set_tcp_nodelay(true);
    const std::size_t threads = options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_default_headers(SecureHeaders());
}

void AddRoutes(httplib::Server& server, const Service& service, const SupportGate* gate) {
    server.Get("/healthz", [](const httplib::Request&, httplib::Response& response) { Send(response, HealthRoute()); });
    server.Get("/healthz/store", [&service](const httplib::Request&, httplib::Response& response) { Send(response, HealthStoreRoute(service)); });
    server.Get("/style.css", [](const httplib::Request&, httplib::Response& response) { Send(response, StyleRoute()); });
    if (gate == nullptr) {
        return;
    }
    server.Get("/support", [gate](const httplib::Request& request, httplib::Response& response) {
        gate->Allows(request) ? Send(response, SupportFormRoute()) : Refuse(response, 401);
    });
    const auto post = [&server, &service, gate](const char* path, Reply (*route)(const Service&, std::string_view)) {
        server.Post(path, [&service, gate, route](const httplib::Request& request, httplib::Response& response) {
            if (!gate->Allows(request)) {
                Refuse(response, 401);
            } else if (!FromOwnOrigin(request)) {
                Refuse(response, 403);
            } else {
                Send(response, route(service, PastedLink(request)));
            }
        });
    };
    post("/support/decode", SupportDecodeRoute);
    post("/support/decode.json", SupportDecodeJsonRoute);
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

// The links are answered before the routes' patterns are tried: those are
// regular expressions, whose matching recurses once per character, and a link
// with a long log is hundreds of KiB long.
void AddHandlers(httplib::Server& server, const Service& service, AccessLog& accessLog) {
    server.set_pre_routing_handler([&service](const httplib::Request& request, httplib::Response& response) {
        requestStart = std::chrono::steady_clock::now();
        if (request.method == "GET") {
            if (const std::optional<std::string_view> token = LinkToken(request.path)) {
                Send(response, ErrorCodeRoute(service, *token));
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            if (response.body.empty()) {
                const int status = response.status;
                Send(response, StatusRoute(status));
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        Send(response, StatusRoute(500));
    });
    server.set_logger([&accessLog](const httplib::Request& request, const httplib::Response& response) {
        accessLog.Write(request, response);
    });
}

// Stops the server once a stop signal arrives. The signal only sets a flag;
// this thread turns it into stop(), which lets the requests in flight finish.
class SignalStop {
public:
    explicit SignalStop(httplib::Server& server) {
        stopSignal.store(0);
        std::signal(SIGINT, OnStopSignal);
        std::signal(SIGTERM, OnStopSignal);
        watcher_ = std::thread([this, &server] {
            while (stopSignal.load() == 0 && !done_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            server.stop();
        });
    }
    // The handlers stay: a second signal while the process ends must not cut
    // it short, and a stopped server has nothing left for it to stop.
    ~SignalStop() {
        done_.store(true);
        watcher_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

}  // namespace

bool IsLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string LoggedPath(const std::string& path) {
    if (path.empty()) {
        return "-";
    }
    if (path.rfind("/errorcode/", 0) == 0 && path.size() > 11) {
        return std::string("/errorcode/") + kEllipsis;
    }
    std::string logged;
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start + 1), path.size());
        const std::string segment = path.substr(start, end - start);
        logged += segment.size() > 65 ? "/" + std::string(kEllipsis) : segment;
        start = end;
    }
    return logged;
}

int RunServer(const Service& service, const ServerOptions& options, std::ostream& log) {
    // A client that closes its connection early must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<httplib::Server> server = MakeServer(options);
    if (!server->is_valid()) {
        log << "kblink serve: the TLS certificate or key cannot be loaded\n";
        return 1;
    }
    SetLimits(*server, options);
    std::optional<SupportGate> gate;
    if (service.supportUsers) {
        gate.emplace(*service.supportUsers);
    }
    AddRoutes(*server, service, gate ? &*gate : nullptr);
    AccessLog accessLog(log);
    AddHandlers(*server, service, accessLog);

    const int port = options.port == 0 ? server->bind_to_any_port(options.host)
                                       : (server->bind_to_port(options.host, options.port) ? options.port : -1);
    if (port < 0) {
        log << "kblink serve: cannot listen on " << options.host << ":" << options.port << "\n";
        return 1;
    }
    const bool ipv6 = options.host.find(':') != std::string::npos;
    log << "kblink serve: listening on " << (options.tlsCert.empty() ? "http" : "https") << "://"
        << (ipv6 ? "[" + options.host + "]" : options.host) << ":" << port << std::endl;
    {
        SignalStop signalStop(*server);
        server->listen_after_bind();
    }
    log << "kblink serve: stopped" << std::endl;
    return 0;
}

}  // namespace KbLinkServe
