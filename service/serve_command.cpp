/*
 * Declares the options of the serve command and turns their values into a running server, a
 * password hash or an export of visits. AddServeCommand binds the options to the fields of one
 * shared ServeOptions, so parsing the command line fills it; the function it returns hands that to
 * Serve. Serve settles the two one-shot modes first, then checks the options that depend on each
 * other, and last loads the files, starts the recorder and enters RunServer. LoadService runs at
 * start and again for a reload, while the options and the recorder stay the same.
 */
#include "serve_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "article_rules.h"
#include "listen_address.h"
#include "password_hash.h"
#include "password_prompt.h"
#include "server.h"
#include "service_config.h"
#include "store_command.h"

namespace KbLinkServe {
namespace {

// The check of a number option, its refusal in the tool's own words rather
// than the parsing library's.
template <typename Number>
std::function<std::string(const std::string&)> Between(Number low, Number high) {
    // The message is built once, with the bounds as the stream prints them: Between(0.01, 3600.0)
    // says "from 0.01 to 3600".
    std::ostringstream words;
    words << "the value is a number from " << low << " to " << high;
    // Follows the parsing library's convention for a check: an empty string accepts the value,
    // anything else is the refusal shown. The captures are copies because the check runs long
    // after Between has returned.
    return [low, high, message = words.str()](const std::string& text) {
        Number value{};
        std::istringstream in(text);
        in >> value;
        // The whole text must be the number: for an int, "10abc" and "1.5" leave characters behind
        // and are refused, as is a value too large for the type, which sets fail. fail is asked
        // before the trailing space is skipped, since skipping at the end of the text may set it
        // too.
        const bool whole = !in.fail() && (in >> std::ws).eof();
        return whole && !(value < low) && !(high < value) ? std::string() : message;
    };
}

// The values set here are the defaults, and capture_default_str copies them into the help text. An
// empty path means the option was not given.
struct ServeOptions {
    std::string listen = "127.0.0.1:8080";
    std::string baseUrl;
    std::string keysPath;
    std::string buildKey;
    std::string articlesPath;
    std::string supportUsersPath;
    SiteLinks site;
    std::string tlsCert;
    std::string tlsKey;
    std::size_t threads = 0;
    // The four timeouts are in seconds and may be fractions; Serve turns them into milliseconds.
    double headerTimeout = 10;
    double bodyTimeout = 10;
    double idleTimeout = 10;
    double writeTimeout = 10;
    std::size_t maxConnectionsPerClient = 64;
    std::size_t maxConnections = 10000;
    std::vector<std::string> trustedProxies;
    bool hashPassword = false;
    std::uint32_t hashIterations = DefaultHashIterations;
    KbLinkStore::StoreCommandOptions store;
};

// Passes std::cerr for what is said to the user, so that stdout carries the hash alone and can be
// redirected. Exits 2 when no password was read and 1 when the hash could not be written;
// std::endl flushes first, so a failed write shows in the stream's state.
int HashPasswordCommand(std::uint32_t iterations) {
    const PasswordEntry entry = ReadPasswordToHash(std::cerr);
    if (!entry.password) {
        std::cerr << "kblink serve: " << entry.fault << '\n';
        return 2;
    }
    std::cout << HashPassword(*entry.password, iterations) << std::endl;
    return std::cout ? 0 : 1;
}

// Builds a fresh Service from the options and the present contents of the files. It leaves
// recorder and storeUrl unset: both callers in Serve must fill them in.
Service LoadService(const ServeOptions& options) {
    Service service;
    service.settings.baseUrl = options.baseUrl;
    service.settings.keepValueThatIsNotABlob = true;
    if (!options.keysPath.empty()) {
        try {
            service.settings.keys = KbLinkDecoder::ParseKeyFile(ReadConfigFile(options.keysPath));
        } catch (const KbLinkDecoder::KeyFileError& error) {
            // Rethrown as ConfigError, with the path in front, because that is the type Serve
            // catches.
            throw ConfigError(options.keysPath + ": " + error.what());
        }
        service.labelledKeys = true;
    } else {
        // A single key under a fixed label; labelledKeys stays false, so reports do not name it.
        service.settings.keys = {{"this build's key", options.buildKey}};
    }
    if (!options.articlesPath.empty()) {
        service.articles = ParseArticleRules(ReadConfigFile(options.articlesPath), options.articlesPath);
    }
    service.site = options.site;
    // Without a file supportUsers stays unset rather than becoming an empty list; the server then
    // creates no sign-in gate and answers 404 on the support paths.
    if (!options.supportUsersPath.empty()) {
        service.supportUsers = ParseSupportUsers(ReadConfigFile(options.supportUsersPath), options.supportUsersPath);
    }
    return service;
}

// The pages leave off an address they cannot offer safely; at start it is
// refused instead, so that a mistyped one is not silently missing.
std::function<std::string(const std::string&)> HttpAddress(bool mailto) {
    return [mailto](const std::string& text) {
        const bool web = text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0;
        const bool mail = mailto && text.rfind("mailto:", 0) == 0;
        // Takes visible ASCII only, so spaces, control characters and the bytes of non-ASCII
        // letters are refused. The two bounds give the same result whether char is signed or not.
        const bool printable =
            std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
        if ((web && text.size() > text.find("://") + 3) || (mail && text.size() > 7)) {
            if (printable) {
                return std::string();
            }
        }
        return std::string(mailto ? "an absolute http, https or mailto address" : "an absolute http or https address");
    };
}

// Rounds to the nearest millisecond, where a plain cast would cut the fraction off. The smallest
// timeout the options accept, 0.01, gives 10 ms, so none becomes zero.
std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

// Exits 2 for options that do not fit together and 1 for a file or store that cannot be used;
// otherwise the code is that of the mode that ran.
int Serve(const ServeOptions& options) {
    if (options.hashPassword) {
        return HashPasswordCommand(options.hashIterations);
    }
    // Comes before the checks below, so an export needs neither a valid listen address nor
    // readable configuration files.
    if (!options.store.exportRange.empty()) {
        return KbLinkStore::ExportVisits(options.store, std::cout, std::cerr);
    }
    const std::optional<ListenAddress> listen = ParseListenAddress(options.listen);
    if (!listen) {
        std::cerr << "kblink: serve: --listen is HOST:PORT, for example 127.0.0.1:8080 or [::1]:8080\n";
        return 2;
    }
    ServerOptions server;
    server.host = listen->host;
    server.port = listen->port;
    // True when exactly one of the two is given. Past this point a test of tlsCert alone tells
    // whether the service ends TLS.
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        std::cerr << "kblink: serve: --tls-cert and --tls-key go together\n";
        return 2;
    }
    if (!options.supportUsersPath.empty() && options.tlsCert.empty() && !IsLoopbackHost(server.host)) {
        std::cerr << "kblink: serve: support users sign in with a password, which would cross the network in "
                     "clear text: give --tls-cert and --tls-key, or listen on a loopback address behind a "
                     "proxy that ends TLS\n";
        return 2;
    }
    server.tlsCert = options.tlsCert;
    server.tlsKey = options.tlsKey;
    // hardware_concurrency may answer 0 when the number of cores is not known; the lower bound
    // keeps at least one thread.
    server.threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    server.headerTimeout = Milliseconds(options.headerTimeout);
    server.bodyTimeout = Milliseconds(options.bodyTimeout);
    server.idleTimeout = Milliseconds(options.idleTimeout);
    server.writeTimeout = Milliseconds(options.writeTimeout);
    server.maxConnectionsPerClient = options.maxConnectionsPerClient;
    server.maxConnections = options.maxConnections;
    server.trustedProxies = options.trustedProxies;
    try {
        // Loaded before the recorder starts, so a faulty file ends the command without the store
        // being touched.
        Service service = LoadService(options);
        // The recorder outlives the reloads: a reload reads the files again,
        // not the store.
        const std::shared_ptr<KbLinkStore::Recorder> recorder = KbLinkStore::StartRecorder(options.store, std::cerr);
        service.recorder = recorder;
        // With no recorder storeUrl stays empty, which is how the routes know there are no visits
        // to read.
        if (recorder) {
            service.storeUrl = options.store.store;
        }
        // The loader holds options and recorder by reference; both outlive this call, which is the
        // only time it is used.
        const int code = RunServer(
            std::move(service),
            [&options, &recorder] {
                // If this throws, nothing has been replaced yet: RunServer logs the fault and
                // keeps serving with the set before.
                Service reloaded = LoadService(options);
                // Each reloaded Service must be given the shared recorder again, or visits would
                // stop being recorded after the first reload.
                reloaded.recorder = recorder;
                if (recorder) {
                    reloaded.storeUrl = options.store.store;
                }
                return reloaded;
            },
            server, std::cerr);
        // The recorder writes what is still queued as it goes, after the
        // last request was answered.
        return code;
    } catch (const ConfigError& error) {
        // Only faults at start arrive here; those of a reload are caught inside RunServer.
        std::cerr << "kblink serve: " << error.what() << '\n';
        return 1;
    } catch (const KbLinkStore::StoreError& error) {
        std::cerr << "kblink serve: store: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace

std::function<int()> AddServeCommand(CLI::App& app, const std::string& buildBaseUrl, const std::string& buildKey) {
    // The options below keep references into this object, and the returned function shares its
    // ownership. The caller must therefore hold that function until the command line has been
    // parsed.
    auto options = std::make_shared<ServeOptions>();
    // Must be set before the options are declared, because capture_default_str reads the value at
    // the moment it is called.
    options->baseUrl = buildBaseUrl;
    options->buildKey = buildKey;
    CLI::App* serve = app.add_subcommand("serve", "Answer the knowledge-base links, and show support staff what "
                                                  "a pasted link carries");
    serve->footer(
        "GET /errorcode/<token> redirects to the article of the head error's code (--articles), "
        "GET /support and POST /support/decode show a pasted link to the users of --support-users "
        "(HTTP basic authentication), POST /support/decode.json gives it as kblink decode --json does, "
        "GET /support/insights shows them what the --store's visits say. "
        "The access log on stderr never holds a token, a decoded value or a password. "
        "Ten failed sign-ins a minute from one client are the most it gets; then 429. "
        "A link's pages (no article, damaged) are in its UI language, else the request's Accept-Language, "
        "else English (English, German, French, Spanish, Japanese, Simplified Chinese). "
        "SIGHUP reads the --keys, --articles and --support-users files again: a good set serves the requests "
        "that begin after it, a bad one is refused in the log and the old set stays. "
        "SIGINT or SIGTERM finishes the requests in flight and exits 0.");
    serve->add_option("--listen", options->listen, "address and port to listen on; port 0 takes any free port")
        ->type_name("HOST:PORT")
        ->capture_default_str();
    serve->add_option("--base-url", options->baseUrl, "base URL of pasted links")
        ->type_name("URL")
        ->capture_default_str();
    // The default is described in words only, so the build's key is not printed in the help.
    serve->add_option("--keys", options->keysPath, "the key file, as for kblink decode (default: this build's key)")
        ->type_name("FILE");
    serve->add_option("--articles", options->articlesPath,
                      "the article file: {\"rules\": [...]} chosen by code, product version, product number, OS "
                      "and language (docs/article-rules.md), or a flat object of codes (\"0x0000001A\") and an "
                      "optional \"default\" to article addresses")
        ->type_name("FILE");
    serve->add_option("--site-name", options->site.siteName,
                      "the knowledge base's name, on the pages a user sees when a link finds no article")
        ->type_name("TEXT");
    serve->add_option("--home-url", options->site.homeUrl,
                      "the knowledge base's home (http or https), offered on those pages as the next step")
        ->type_name("URL")
        ->check(HttpAddress(false));
    serve->add_option("--contact-url", options->site.contactUrl,
                      "where to ask for help (http, https or mailto), offered on those pages")
        ->type_name("URL")
        ->check(HttpAddress(true));
    serve->add_option("--support-users", options->supportUsersPath,
                      "NAME:HASH per line; without it the support paths answer 404")
        ->type_name("FILE");
    serve->add_option("--tls-cert", options->tlsCert, "serve HTTPS with this PEM certificate (chain)")->type_name("FILE");
    serve->add_option("--tls-key", options->tlsKey, "and this PEM private key")->type_name("FILE");
    // The bounds are int although the field is unsigned, so "-1" is read as a negative number and
    // refused instead of wrapping round to a huge count.
    serve->add_option("--threads", options->threads,
                      "threads running the event loop, which holds every connection (0: one per core)")
        ->type_name("N")
        ->check(Between(0, 1024))
        ->capture_default_str();
    // Declares one timeout option, so that all four share the same range and unit. The reference
    // passed as value must point into *options, as parsing writes to it later.
    const auto seconds = [&](const char* name, double& value, const char* what) {
        serve->add_option(name, value, what)->type_name("SECONDS")->check(Between(0.01, 3600.0))->capture_default_str();
    };
    seconds("--header-timeout", options->headerTimeout,
            "the request line and headers must arrive within this, from the request's first byte "
            "(the connection's start for its first request)");
    seconds("--body-timeout", options->bodyTimeout, "a request's body must arrive within this, from its head");
    seconds("--idle-timeout", options->idleTimeout, "a kept-alive connection may wait this long for its next request");
    seconds("--write-timeout", options->writeTimeout, "a reply must leave within this");
    serve->add_option("--max-connections-per-client", options->maxConnectionsPerClient,
                      "open connections from one client address; beyond it a connection gets 503 and is closed")
        ->type_name("N")
        ->check(Between(1, 1000000))
        ->capture_default_str();
    serve->add_option("--max-connections", options->maxConnections,
                      "open connections in all (at most the descriptors the process may hold)")
        ->type_name("N")
        ->check(Between(1, 1000000))
        ->capture_default_str();
    serve->add_option("--trusted-proxy", options->trustedProxies,
                      "a proxy's IP address, whose X-Forwarded-For names the client for the sign-in limit; "
                      "may be repeated")
        ->type_name("ADDRESS");
    serve->add_flag("--hash-password", options->hashPassword,
                    "read a password (on a terminal asked twice, without echo; else one line of stdin), "
                    "print its hash for a --support-users line, and exit");
    // Read only together with --hash-password. The upper bound is written as unsigned because
    // Between takes both bounds as one type.
    serve->add_option("--hash-iterations", options->hashIterations, "PBKDF2-HMAC-SHA256 iterations of the hash")
        ->type_name("N")
        ->check(Between(MinimumHashIterations, 100000000u))
        ->capture_default_str();

    // The visit store.
    serve->add_option("--store", options->store.store,
                      "where visits are recorded: sqlite:PATH, a postgresql:// URI, or none")
        ->type_name("URL")
        ->check([](const std::string& url) {
            // Judges the form of the address only; the store itself is first used when Serve
            // starts the recorder or the export.
            return url == "none" || KbLinkStore::IsStoreUrl(url) ? std::string()
                                                                 : std::string("sqlite:PATH, postgresql://... or none");
        })
        ->capture_default_str();
    serve->add_option("--retain-days", options->store.retainDays, "visits older than this many days are removed")
        ->type_name("N")
        ->check(Between(1, 100000))
        ->capture_default_str();
    serve->add_option("--store-queue", options->store.queueLimit,
                      "visits held in memory while the store is slow or down; more are dropped and counted")
        ->type_name("N")
        ->check(Between(std::size_t{1}, std::size_t{10000000}))
        ->capture_default_str();
    // Takes exactly two values, so exportRange is either empty or holds both days, and Serve can
    // tell the mode by whether it is empty.
    serve->add_option("--export-visits", options->store.exportRange,
                      "write the visits of the UTC days FROM to TO (YYYY-MM-DD) from --store as CSV to stdout, "
                      "and exit")
        ->type_name("FROM TO")
        ->expected(2);

    // Copies the shared pointer, not the options, so Serve sees the values as parsed.
    return [options]() { return Serve(*options); };
}

}  // namespace KbLinkServe
