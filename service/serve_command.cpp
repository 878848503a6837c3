#include "serve_command.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>
#include <memory>

#include "password_hash.h"
#include "server.h"
#include "service_config.h"
#include "store_command.h"

namespace KbLinkServe {
namespace {

struct ServeOptions {
    std::string listen = "127.0.0.1:8080";
    std::string baseUrl;
    std::string keysPath;
    std::string buildKey;
    std::string articlesPath;
    std::string supportUsersPath;
    std::string tlsCert;
    std::string tlsKey;
    std::size_t threads = 16;
    double readTimeout = 10;
    double writeTimeout = 10;
    bool hashPassword = false;
    std::uint32_t hashIterations = DefaultHashIterations;
    KbLinkStore::StoreCommandOptions store;
};

// HOST:PORT, the host of an IPv6 address in brackets.
bool SplitListen(const std::string& listen, ServerOptions& server) {
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon + 1 == listen.size() || colon + 6 < listen.size() ||
        listen.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
        return false;
    }
    server.host = listen.substr(0, colon);
    if (server.host.size() >= 2 && server.host.front() == '[' && server.host.back() == ']') {
        server.host = server.host.substr(1, server.host.size() - 2);
    }
    server.port = std::stoi(listen.substr(colon + 1));
    return !server.host.empty() && server.port <= 65535;
}

// The password is one line of standard input, never an argument, which other
// users of the machine could read from the process list.
int HashPasswordCommand(std::uint32_t iterations) {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.empty()) {
        std::cerr << "kblink serve: --hash-password reads the password from standard input; it was empty\n";
        return 2;
    }
    std::cout << HashPassword(password, iterations) << std::endl;
    return std::cout ? 0 : 1;
}

Service LoadService(const ServeOptions& options) {
    Service service;
    service.settings.baseUrl = options.baseUrl;
    service.settings.keepValueThatIsNotABlob = true;
    if (!options.keysPath.empty()) {
        try {
            service.settings.keys = KbLinkDecoder::ParseKeyFile(ReadConfigFile(options.keysPath));
        } catch (const KbLinkDecoder::KeyFileError& error) {
            throw ConfigError(options.keysPath + ": " + error.what());
        }
        service.labelledKeys = true;
    } else {
        service.settings.keys = {{"this build's key", options.buildKey}};
    }
    if (!options.articlesPath.empty()) {
        service.articles = ParseArticleMap(ReadConfigFile(options.articlesPath), options.articlesPath);
    }
    if (!options.supportUsersPath.empty()) {
        service.supportUsers = ParseSupportUsers(ReadConfigFile(options.supportUsersPath), options.supportUsersPath);
    }
    return service;
}

std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

int Serve(const ServeOptions& options) {
    if (options.hashPassword) {
        return HashPasswordCommand(options.hashIterations);
    }
    if (!options.store.exportRange.empty()) {
        return KbLinkStore::ExportVisits(options.store, std::cout, std::cerr);
    }
    ServerOptions server;
    if (!SplitListen(options.listen, server)) {
        std::cerr << "kblink serve: --listen is HOST:PORT, for example 127.0.0.1:8080 or [::1]:8080\n";
        return 2;
    }
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        std::cerr << "kblink serve: --tls-cert and --tls-key go together\n";
        return 2;
    }
    if (!options.supportUsersPath.empty() && options.tlsCert.empty() && !IsLoopbackHost(server.host)) {
        std::cerr << "kblink serve: support users sign in with a password, which would cross the network in "
                     "clear text: give --tls-cert and --tls-key, or listen on a loopback address behind a "
                     "proxy that ends TLS\n";
        return 2;
    }
    server.tlsCert = options.tlsCert;
    server.tlsKey = options.tlsKey;
    server.threads = options.threads;
    server.readTimeout = Milliseconds(options.readTimeout);
    server.writeTimeout = Milliseconds(options.writeTimeout);
    try {
        Service service = LoadService(options);
        service.recorder = KbLinkStore::StartRecorder(options.store, std::cerr);
        const int code = RunServer(service, server, std::cerr);
        // The recorder writes what is still queued as it goes, after the
        // last request was answered.
        service.recorder.reset();
        return code;
    } catch (const ConfigError& error) {
        std::cerr << "kblink serve: " << error.what() << '\n';
        return 1;
    } catch (const KbLinkStore::StoreError& error) {
        std::cerr << "kblink serve: store: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace

std::function<int()> AddServeCommand(CLI::App& app, const std::string& buildBaseUrl, const std::string& buildKey) {
    auto options = std::make_shared<ServeOptions>();
    options->baseUrl = buildBaseUrl;
    options->buildKey = buildKey;
    CLI::App* serve = app.add_subcommand("serve", "Answer the knowledge-base links, and show support staff what "
                                                  "a pasted link carries");
    serve->footer(
        "GET /errorcode/<token> redirects to the article of the head error's code (--articles), "
        "GET /support and POST /support/decode show a pasted link to the users of --support-users "
        "(HTTP basic authentication), POST /support/decode.json gives it as kblink decode --json does. "
        "The access log on stderr never holds a token, a decoded value or a password. "
        "SIGINT or SIGTERM finishes the requests in flight and exits 0.");
    serve->add_option("--listen", options->listen, "address and port to listen on; port 0 takes any free port")
        ->type_name("HOST:PORT")
        ->capture_default_str();
    serve->add_option("--base-url", options->baseUrl, "base URL of pasted links")
        ->type_name("URL")
        ->capture_default_str();
    serve->add_option("--keys", options->keysPath, "the key file, as for kblink decode (default: this build's key)")
        ->type_name("FILE");
    serve->add_option("--articles", options->articlesPath,
                      "JSON object of codes (\"0x0000001A\") and an optional \"default\" to article addresses")
        ->type_name("FILE");
    serve->add_option("--support-users", options->supportUsersPath,
                      "NAME:HASH per line; without it the support paths answer 404")
        ->type_name("FILE");
    serve->add_option("--tls-cert", options->tlsCert, "serve HTTPS with this PEM certificate (chain)")->type_name("FILE");
    serve->add_option("--tls-key", options->tlsKey, "and this PEM private key")->type_name("FILE");
    serve->add_option("--threads", options->threads, "worker threads, each serving one connection at a time")
        ->type_name("N")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    serve->add_option("--read-timeout", options->readTimeout, "seconds to wait for the next bytes of a request")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.01, 3600.0))
        ->capture_default_str();
    serve->add_option("--write-timeout", options->writeTimeout, "seconds to wait for a reply's next bytes to leave")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.01, 3600.0))
        ->capture_default_str();
    serve->add_flag("--hash-password", options->hashPassword,
                    "read a password from stdin, print its hash for a --support-users line, and exit");
    serve->add_option("--hash-iterations", options->hashIterations, "PBKDF2-HMAC-SHA256 iterations of the hash")
        ->type_name("N")
        ->check(CLI::Range(MinimumHashIterations, 100000000u))
        ->capture_default_str();

    // The visit store.
    serve->add_option("--store", options->store.store,
                      "where visits are recorded: sqlite:PATH, a postgresql:// URI, or none")
        ->type_name("URL")
        ->check([](const std::string& url) {
            return url == "none" || KbLinkStore::IsStoreUrl(url) ? std::string()
                                                                 : std::string("sqlite:PATH, postgresql://... or none");
        })
        ->capture_default_str();
    serve->add_option("--retain-days", options->store.retainDays, "visits older than this many days are removed")
        ->type_name("N")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    serve->add_option("--store-queue", options->store.queueLimit,
                      "visits held in memory while the store is slow or down; more are dropped and counted")
        ->type_name("N")
        ->check(CLI::Range(std::size_t{1}, std::size_t{10000000}))
        ->capture_default_str();
    serve->add_option("--export-visits", options->store.exportRange,
                      "write the visits of the UTC days FROM to TO (YYYY-MM-DD) from --store as CSV to stdout, "
                      "and exit")
        ->type_name("FROM TO")
        ->expected(2);

    return [options]() { return Serve(*options); };
}

}  // namespace KbLinkServe
