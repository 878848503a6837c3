// kblink serve over HTTP on the loopback address: every route and status, the
// headers, the support sign-in and origin check, the limits, timeouts and
// shutdown, and the access log.
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "service_process.h"

namespace KbLinkServeTest {
namespace {

// Starts real kblink serve processes on loopback ports, sends them requests and checks the
// statuses, headers, bodies, exit codes and log that come back. The helpers run the kblink tool
// itself to make links, password hashes and the decoding to compare with, so the tests hold no
// stored samples of these. The fixture writes the configuration files, starts a service for each
// test and then points a client at its port; tests that need other options start a process of
// their own. Partial or oversized requests go through raw sockets. Where the whole log matters,
// the service has exited before it is read.
const std::string kArticle = "https://kb.example.com/articles/disk-full";
const std::string kDefaultArticle = "https://kb.example.com/articles/";

// Takes what follows the last slash, without trailing line breaks, so it works on trimmed links
// and on raw tool output. For "a/BC\n" the slash is at 1 and the last kept character at 3: the
// token starts at 2 and is 3 - 1 = 2 long, "BC".
std::string Token(const std::string& link) {
    return link.substr(link.rfind('/') + 1, link.find_last_not_of("\r\n") - link.rfind('/'));
}

// Runs `kblink link` with the given options and returns the link without its line break. An empty
// list makes a link that carries no error. The exit code is checked with EXPECT because gtest's
// ASSERT macros return without a value and so cannot stand in a function that returns one.
std::string MakeLink(const std::vector<std::string>& args) {
    std::vector<std::string> all{"link"};
    all.insert(all.end(), args.begin(), args.end());
    const ToolResult result = RunKblink(all);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Output made of nothing but line breaks, or none at all, gives npos + 1 = 0 here, and so an
    // empty link instead of an exception.
    return result.out.substr(0, result.out.find_last_not_of("\r\n") + 1);
}

// A support user "alice" with the password "right password", hashed by the
// tool itself with the fewest iterations it takes, so that sign-ins are fast.
std::string UsersFile(const std::string& folder) {
    // The tool reads the password from standard input, one line, so it does not appear among the
    // arguments.
    const ToolResult hash = RunKblink({"serve", "--hash-password", "--hash-iterations", "10000"}, "right password\n");
    EXPECT_EQ(hash.exitCode, 0) << hash.err;
    const std::string path = folder + "/users";
    // The hash still has the line break the tool printed, which ends alice's line. The comment
    // line above it also makes the sign-in tests cover a users file with comments.
    WriteFile(path, "# support staff\nalice:" + hash.out);
    return path;
}

// Writes the code to article map, with or without a "default" entry. The two forms get different
// file names, so one does not overwrite the other in a shared folder.
std::string ArticlesFile(const std::string& folder, bool withDefault) {
    const std::string path = folder + (withDefault ? "/articles-default.json" : "/articles.json");
    // Codes are keys of eight hex digits: a link made with 0x1A is looked up as 0x0000001A. The
    // comma belongs to the optional entry, since JSON allows none after the last one.
    WriteFile(path, "{\n  \"0x0000001A\": \"" + kArticle + "\"" +
                        (withDefault ? ",\n  \"default\": \"" + kDefaultArticle + "\"" : std::string()) + "\n}\n");
    return path;
}

// Wraps the one Authorization header in a header map, so it can be passed straight to Get and
// Post.
httplib::Headers Basic(const std::string& user, const std::string& password) {
    return {httplib::make_basic_authentication_header(user, password)};
}

// Gives each test a fresh service with one mapped article and the support user alice, so failed
// sign-ins, log lines and a stopped process do not carry over from one test to the next.
class ServeTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = ScratchFolder();
        // Both files are written while the arguments are built, before the process that reads them
        // starts. The header timeout of 0.3 s keeps the test of a stalled request short, but it
        // also bounds how long any test here may pause in the middle of a request's head.
        service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{
            "--articles", ArticlesFile(folder_, false), "--support-users", UsersFile(folder_), "--header-timeout", "0.3"});
        // A fatal failure in SetUp makes gtest skip the test's body, so no test runs against a
        // service that did not start. The log is printed because it holds the reason.
        ASSERT_TRUE(service_->started()) << service_->Log();
        // The port is known only once the service has started, so the client has to come last.
        client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    }

    // Posts the text as a plain body, not as a form field. The path chooses between the HTML page
    // and the JSON reply.
    httplib::Result Decode(const std::string& path, const std::string& body, httplib::Headers headers) {
        return client_->Post(path.c_str(), headers, body, "text/plain");
    }

    // Members are destroyed in reverse order: the client goes first, then the service it is
    // connected to.
    std::string folder_;
    std::unique_ptr<ServiceProcess> service_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(ServeTest, HealthAnswersOk) {
    const httplib::Result result = client_->Get("/healthz");
    // A result without a reply is false and must not be dereferenced, so each test asserts it
    // before looking at the status.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "ok\n");
}

// Goes through the outcomes of the error code route: a redirect for a code with an article, a page
// for a link without one, 400 for a token that does not decode, and 404 for paths that are not
// this route.
TEST_F(ServeTest, ErrorCodeRoutes) {
    const std::string mapped = Token(MakeLink({"--code", "0x1A", "--text", "Disk is full"}));
    // The description carries tags, an ampersand and quotes, so one page shows whether each of
    // these is escaped.
    const std::string unmapped =
        Token(MakeLink({"--code", "0x2B", "--text", "Bad <b>disk</b> & \"<script>alert(1)</script>\""}));
    const std::string noError = Token(MakeLink({}));
    struct Case {
        const char* name;
        std::string path;
        int status;
        std::string location;  // for 302
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    };
    // The damaged token keeps its length but has its last eight characters replaced, and its page
    // must show neither the code nor the word digest. %3C%3E is "<>", which lies outside the
    // base64url alphabet. An empty token and a token followed by more path are 404, not 400: they
    // do not match the route at all.
    const Case cases[] = {
        {"mapped code", "/errorcode/" + mapped, 302, kArticle, {}, {}},
        {"unmapped code", "/errorcode/" + unmapped, 200, "",
         {"no article", "0x0000002B", "Bad &lt;b&gt;disk&lt;/b&gt; &amp; &quot;&lt;script&gt;alert(1)&lt;/script&gt;&quot;"},
         {"<script>", "<b>"}},
        {"no error in the link", "/errorcode/" + noError, 200, "", {"no article"}, {"Error code"}},
        {"damaged token", "/errorcode/" + mapped.substr(0, mapped.size() - 8) + "AAAAAAAA", 400, "",
         {"damaged"}, {"digest", "0x0000001A"}},
        {"not base64url", "/errorcode/%3C%3E", 400, "", {"damaged"}, {"base64"}},
        {"empty token", "/errorcode/", 404, "", {}, {}},
        {"unknown path", "/articles/1", 404, "", {"Not found"}, {}},
        {"root", "/", 404, "", {}, {}},
        {"token with more path", "/errorcode/" + mapped + "/more", 404, "", {}, {}},
    };
    for (const Case& c : cases) {
        // The client does not follow redirects unless told to, so the 302 itself is what gets
        // checked.
        const httplib::Result result = client_->Get(c.path.c_str());
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name;
        // A missing header reads as an empty string, so the cases with an empty location also
        // check that no Location is sent.
        EXPECT_EQ(result->get_header_value("Location"), c.location) << c.name;
        for (const std::string& text : c.shown) {
            EXPECT_NE(result->body.find(text), std::string::npos) << c.name << ": " << text << "\n" << result->body;
        }
        for (const std::string& text : c.notShown) {
            EXPECT_EQ(result->body.find(text), std::string::npos) << c.name << ": " << text;
        }
    }
}

// With a default in the map, a link whose code has no article and a link without an error both
// redirect to it, where the fixture's service would answer with a page.
TEST(ServeDefaultArticle, CodesWithoutArticleAndNoErrorGoToTheDefault) {
    const std::string folder = ScratchFolder();
    ServiceProcess service({"--articles", ArticlesFile(folder, true)});
    ASSERT_TRUE(service.started()) << service.Log();
    httplib::Client client("127.0.0.1", service.port());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--code", "0x2B"}, std::vector<std::string>{}}) {
        const httplib::Result result = client.Get(("/errorcode/" + Token(MakeLink(args))).c_str());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 302);
        EXPECT_EQ(result->get_header_value("Location"), kDefaultArticle);
    }
    // The default must not take the place of a code's own article.
    const httplib::Result mapped = client.Get(("/errorcode/" + Token(MakeLink({"--code", "0x1A"}))).c_str());
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->get_header_value("Location"), kArticle);
}

TEST_F(ServeTest, EveryReplyCarriesTheSecureHeaders) {
    // The results are pushed one by one because httplib::Result can be moved but not copied, and a
    // braced list would copy its elements. Between them they cover 200, 401, 404 and 302, so a
    // header set only on successful replies would be noticed.
    const std::vector<httplib::Result> results = [&] {
        std::vector<httplib::Result> all;
        all.push_back(client_->Get("/healthz"));
        all.push_back(client_->Get("/nothing"));
        all.push_back(client_->Get("/support"));
        all.push_back(client_->Get("/support", Basic("alice", "right password")));
        all.push_back(client_->Get(("/errorcode/" + Token(MakeLink({"--code", "0x1A"}))).c_str()));
        return all;
    }();
    for (const httplib::Result& result : results) {
        ASSERT_TRUE(result);
        const std::string policy = result->get_header_value("Content-Security-Policy");
        // rfind with position 0 looks at the start of the string only, so this is a test for a
        // prefix; directives may follow it.
        EXPECT_EQ(policy.rfind("default-src 'none'; style-src 'self'", 0), 0u) << policy;
        // Without script-src, scripts fall back to default-src 'none'. A script-src added later
        // would loosen that, so its absence is checked too.
        EXPECT_EQ(policy.find("script-src"), std::string::npos);
        EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(result->get_header_value("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(result->body.find("<script"), std::string::npos);
    }
    const httplib::Result style = client_->Get("/style.css");
    ASSERT_TRUE(style);
    EXPECT_EQ(style->status, 200);
    // The replies carry nosniff, under which a browser refuses a style sheet that is not labelled
    // text/css, so the exact type matters for the pages.
    EXPECT_EQ(style->get_header_value("Content-Type"), "text/css; charset=utf-8");
}

// Each case is tried on the support page and on the JSON route, so both must ask for the same
// sign-in.
TEST_F(ServeTest, SupportSignIn) {
    struct Case {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    // Failed sign-ins are limited per client address, and each wrong case here is tried twice: the
    // three with a wrong user or password make six failures. The right password comes last, so
    // wrong cases added before it can turn its 200 into a 429.
    const Case cases[] = {
        {"no credentials", {}, 401},
        {"wrong password", Basic("alice", "wrong password"), 401},
        {"unknown user", Basic("mallory", "right password"), 401},
        {"password's prefix", Basic("alice", "right"), 401},
        {"not basic", {{"Authorization", "Bearer abc"}}, 401},
        {"not base64", {{"Authorization", "Basic !!!"}}, 401},
        {"right password", Basic("alice", "right password"), 200},
    };
    for (const Case& c : cases) {
        const httplib::Result result = client_->Get("/support", c.headers);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name;
        if (c.status == 401) {
            // A 401 has to name the Basic scheme in this header, or a browser does not ask for a
            // password.
            EXPECT_EQ(result->get_header_value("WWW-Authenticate").rfind("Basic realm=", 0), 0u) << c.name;
        } else {
            EXPECT_NE(result->body.find("<form method=\"post\" action=\"/support/decode\""), std::string::npos);
        }
        // The body "x" is not a link. Once signed in, the request reaches the decoder and gets
        // 422; a 401 shows that it was stopped before.
        const httplib::Result post = Decode("/support/decode.json", "x", c.headers);
        ASSERT_TRUE(post) << c.name;
        EXPECT_EQ(post->status, c.status == 200 ? 422 : 401) << c.name;
    }
}

// The service's JSON must equal what `kblink decode --json` prints for the same link, however the
// link is posted.
TEST_F(ServeTest, DecodeJsonIsKblinkDecodeJson) {
    const std::string link = MakeLink({"--code", "0x1A", "--text", "Disk is full", "--param", "number:size=4096",
                                       "--cause", "5", "--product-text", "Example"});
    const ToolResult decode = RunKblink({"decode", "--json", link});
    ASSERT_EQ(decode.exitCode, 0) << decode.err;
    // Pasted as people paste it: in quotes, with a line break.
    const httplib::Result result =
        Decode("/support/decode.json", "\"" + link + "\"\n", Basic("alice", "right password"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    // Both sides are parsed before they are compared, so spacing and the order of keys do not
    // matter, just the content.
    EXPECT_EQ(nlohmann::json::parse(result->body), nlohmann::json::parse(decode.out));

    // A form's field, as a program may post it.
    const httplib::Result form = client_->Post("/support/decode.json", Basic("alice", "right password"),
                                               httplib::Params{{"link", link}});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 200);
    EXPECT_EQ(nlohmann::json::parse(form->body), nlohmann::json::parse(decode.out));
    // Never from the address's query.
    const httplib::Result query = client_->Post(("/support/decode.json?link=" + Token(link)).c_str(),
                                                Basic("alice", "right password"), "", "text/plain");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->status, 422);

    // Cutting five characters off the end gives a link that is short, not altered, and the reply
    // has to name that fault.
    const httplib::Result fault = Decode("/support/decode.json", link.substr(0, link.size() - 5),
                                         Basic("alice", "right password"));
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->status, 422);
    EXPECT_EQ(nlohmann::json::parse(fault->body)["fault"], "truncated");
}

// Puts markup into a description and into a parameter's value, two separate ways for a link's text
// to reach the page.
TEST_F(ServeTest, DecodePageShowsTheReportEscaped) {
    const std::string link = MakeLink({"--code", "0x1A", "--text", "<img src=x onerror=alert(1)>",
                                       "--param", "narrow:volume=<b>DATA</b>", "--product-text", "Example"});
    // An item is name, content, file name and content type. The empty file name makes it an
    // ordinary field, sent here as multipart form data, another encoding the route accepts.
    httplib::MultipartFormDataItems form{{"link", link, "", ""}};
    const httplib::Result result = client_->Post("/support/decode", Basic("alice", "right password"), form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    for (const char* shown : {"What the link carries", "0x0000001A", "&lt;img src=x onerror=alert(1)&gt;",
                              "&lt;b&gt;DATA&lt;/b&gt;", "Example", "OS name"}) {
        EXPECT_NE(result->body.find(shown), std::string::npos) << shown << "\n" << result->body;
    }
    // The escaped forms were found above; these checks make sure no raw copy stands elsewhere.
    // They also mean that the page's own markup cannot use <b> or <img> without failing here.
    EXPECT_EQ(result->body.find("<img"), std::string::npos);
    EXPECT_EQ(result->body.find("<b>"), std::string::npos);
}

TEST_F(ServeTest, DecodePageShowsTheLogLineByLine) {
    // Capturing to a file and replaying it with --log is how this test gets a link that carries a
    // log.
    const ToolResult capture = RunKblink({"capture", "--code", "0x1A", "-o", folder_ + "/record.json"});
    ASSERT_EQ(capture.exitCode, 0) << capture.err;
    // One line ends in CR LF and the other in LF. The page must show both with a plain LF, and the
    // angle brackets and the ampersand escaped.
    WriteFile(folder_ + "/app.log", "Saving <May.txt> failed.\r\nRetry & give up.\n");
    const ToolResult replay = RunKblink({"from-raw", folder_ + "/record.json", "--log", folder_ + "/app.log"});
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    // The tool's output is posted as printed, since the route accepts a link with white space
    // around it.
    httplib::MultipartFormDataItems form{{"link", replay.out, "", ""}};
    const httplib::Result result = client_->Post("/support/decode", Basic("alice", "right password"), form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("<pre class=\"log\">Saving &lt;May.txt&gt; failed.\nRetry &amp; give up.\n</pre>"),
              std::string::npos)
        << result->body;
}

TEST_F(ServeTest, FormPostsAreCheckedAgainstTheirOrigin) {
    // The port is different on each run, so the service's own origin is put together here, in the
    // host:port form the client sends as Host.
    const std::string own = "127.0.0.1:" + std::to_string(service_->port());
    struct Case {
        const char* name;
        httplib::Headers headers;
        bool allowed;
    };
    // The origin must match as a whole: another port or a longer host name with ours at its start
    // is refused. Sec-Fetch-Site weighs more than Origin: same-origin lets a "null" origin pass,
    // and same-site is refused although the Origin is our own. A request with none of these
    // headers is allowed, as programs send none.
    const Case cases[] = {
        {"own origin", {{"Origin", "http://" + own}}, true},
        {"own origin behind a TLS proxy", {{"Origin", "https://" + own}}, true},
        {"same-origin fetch with a hidden origin", {{"Origin", "null"}, {"Sec-Fetch-Site", "same-origin"}}, true},
        {"own referrer", {{"Referer", "http://" + own + "/support"}}, true},
        {"a program's post", {}, true},
        {"other origin", {{"Origin", "http://evil.example"}}, false},
        {"other port", {{"Origin", "http://127.0.0.1:1"}}, false},
        {"origin prefix", {{"Origin", "http://" + own + ".evil.example"}}, false},
        {"hidden origin alone", {{"Origin", "null"}}, false},
        {"cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, false},
        {"same-site fetch", {{"Origin", "http://" + own}, {"Sec-Fetch-Site", "same-site"}}, false},
        {"other referrer", {{"Referer", "http://evil.example/support"}}, false},
    };
    for (const Case& c : cases) {
        httplib::Headers headers = c.headers;
        // Every case signs in with the right password, so a 403 can come only from the origin
        // check, not from the sign-in.
        headers.insert(httplib::make_basic_authentication_header("alice", "right password"));
        for (const char* path : {"/support/decode", "/support/decode.json"}) {
            const httplib::Result result = Decode(path, "not a link", headers);
            ASSERT_TRUE(result) << c.name;
            // "not a link" gets 422 after it has passed the origin check, so 422 stands for
            // allowed.
            EXPECT_EQ(result->status, c.allowed ? 422 : 403) << c.name << " " << path;
        }
    }
}

TEST_F(ServeTest, RequestLineAndBodyLimits) {
    // The request line: up to 256 KiB, 414 beyond.
    const std::string longPath = "/errorcode/" + std::string(256 * 1024, 'A');
    EXPECT_NE(RawExchange(service_->port(), "GET " + longPath + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                  .rfind("HTTP/1.1 414", 0),
              std::string::npos);
    // 250 KiB leaves room for the rest of the line. The 400 is the route's answer to a token that
    // does not decode, so the request did get through the size check.
    const httplib::Result fits = client_->Get(("/errorcode/" + std::string(250 * 1024, 'A')).c_str());
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->status, 400);

    const httplib::Headers alice = Basic("alice", "right password");
    // Exactly 1 MiB is still accepted: 422 comes from the decoder, not from the size check.
    const httplib::Result large = Decode("/support/decode.json", std::string(1024 * 1024, 'A'), alice);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 422);
    // One byte more is announced, but no body and no credentials are sent. The 413 therefore comes
    // from the head alone, before the body is waited for and before sign-in, which would give 401.
    const std::string over = "POST /support/decode.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                             "Content-Length: " + std::to_string(1024 * 1024 + 1) + "\r\n\r\n";
    EXPECT_EQ(RawExchange(service_->port(), over).rfind("HTTP/1.1 413", 0), 0u);
}

TEST_F(ServeTest, ARequestThatStopsSendingIsClosed) {
    const int socket = Connect(service_->port());
    ASSERT_GE(socket, 0);
    // The blank line that ends a head is missing, so the service has to go on waiting for the
    // rest.
    const std::string part = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
    ASSERT_EQ(send(socket, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    // The read timeout is 0.3 s: the service closes the connection without
    // answering the request it never received in full.
    const auto start = std::chrono::steady_clock::now();
    std::string reply;
    char buffer[256];
    // recv returns 0 when the service closes and a negative value on a reset; both end the loop.
    for (ssize_t n; (n = recv(socket, buffer, sizeof buffer, 0)) > 0;) {
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    close(socket);
    EXPECT_EQ(reply.find("200"), std::string::npos) << reply;
    // The bound is far above the 0.3 s timeout so that a slow machine passes; what counts is that
    // the connection ends at all.
    EXPECT_LT(waited, std::chrono::seconds(5));
    // The service still answers others.
    const httplib::Result result = client_->Get("/healthz");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

// Reads from `socket` until `reply` ends with `end`; false when the peer closes first.
bool ReadUntil(int socket, std::string_view end, std::string& reply) {
    char buffer[4096];
    // The length is compared first because the subtraction would wrap around for a reply shorter
    // than `end`. The match must be at the very end of what has been read, so `end` has to be the
    // last thing the peer sends before it waits.
    while (reply.size() < end.size() || reply.compare(reply.size() - end.size(), end.size(), end) != 0) {
        const ssize_t n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

TEST_F(ServeTest, StopFinishesTheRequestsInFlightAndExitsZero) {
    // Three connections, each already served once, so that a worker holds it
    // whatever the machine's speed, with the head of a second request half sent
    // when the signal arrives.
    std::vector<int> sockets;
    const std::string first = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
    // Lacks the blank line, so the second request stays unfinished until `rest` is sent after the
    // signal.
    const std::string head = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 3; ++i) {
        sockets.push_back(Connect(service_->port()));
        ASSERT_GE(sockets.back(), 0);
        ASSERT_EQ(send(sockets.back(), first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
        std::string reply;
        // The whole first reply is read here, so that the last loop finds nothing but the answer
        // to the second request.
        ASSERT_TRUE(ReadUntil(sockets.back(), "\r\n\r\nok\n", reply)) << reply;
        ASSERT_EQ(send(sockets.back(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    }
    // The first pause lets the half heads arrive before SIGTERM, the second lets the stop begin
    // before the rest arrives. Together they take 150 ms and must stay below the fixture's header
    // timeout of 300 ms, or the connections would be closed for that reason instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(service_->pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string rest = "Connection: close\r\n\r\n";
    for (const int socket : sockets) {
        ASSERT_EQ(send(socket, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    }
    for (const int socket : sockets) {
        std::string reply;
        char buffer[4096];
        // Reads until the service closes, which it does after the reply because the completed head
        // asks for it.
        for (ssize_t n; (n = recv(socket, buffer, sizeof buffer, 0)) > 0;) {
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        close(socket);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
        EXPECT_NE(reply.find("\r\n\r\nok\n"), std::string::npos);
    }
    // A stop by signal counts as success, and the process exits only after the three replies above
    // have been sent.
    EXPECT_EQ(service_->WaitForExit(), 0);
    EXPECT_NE(service_->Log().find("kblink serve: stopped"), std::string::npos);
    // New connections are refused once it has stopped.
    EXPECT_LT(Connect(service_->port()), 0);
}

TEST_F(ServeTest, TheLogHoldsNoTokenValueOrPassword) {
    const std::string link = MakeLink({"--code", "0x1A", "--text", "secret description"});
    const std::string token = Token(link);
    // The token is sent to its own route, below an unknown path and directly at the root: a log
    // that hid it on the known route alone would fail.
    ASSERT_TRUE(client_->Get(("/errorcode/" + token).c_str()));
    ASSERT_TRUE(client_->Get(("/elsewhere/" + token).c_str()));
    ASSERT_TRUE(client_->Get(("/" + token).c_str()));
    ASSERT_TRUE(Decode("/support/decode.json", link, Basic("alice", "right password")));
    ASSERT_TRUE(client_->Get("/support", Basic("alice", "wrong password")));
    // The process is stopped before its log is read, so the lines of all these requests have been
    // written.
    EXPECT_EQ(service_->Stop(), 0);
    const std::string log = service_->Log();
    // The first 24 characters are enough to find a token that was logged in a shortened form.
    EXPECT_EQ(log.find(token.substr(0, 24)), std::string::npos) << log;
    for (const char* secret : {"secret description", "right password", "wrong password", "alice", "Linux"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    }
    // The bytes E2 80 A6 are an ellipsis in UTF-8, which stands in the log where the token was.
    // The lines still have to show the method, the route and the status.
    EXPECT_NE(log.find("GET /errorcode/\xE2\x80\xA6 302 "), std::string::npos) << log;
    EXPECT_NE(log.find("GET /elsewhere/\xE2\x80\xA6 404 "), std::string::npos) << log;
    EXPECT_NE(log.find("POST /support/decode.json 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("GET /support 401 "), std::string::npos) << log;
}

// Without a users file the support paths do not exist: even a request with credentials gets 404
// and not 401, for GET and POST alike.
TEST(ServeWithoutUsers, SupportPathsAreNotServed) {
    ServiceProcess service({});
    ASSERT_TRUE(service.started()) << service.Log();
    httplib::Client client("127.0.0.1", service.port());
    for (const char* path : {"/support", "/support/decode", "/support/decode.json"}) {
        const httplib::Result get = client.Get(path, Basic("alice", "right password"));
        ASSERT_TRUE(get);
        EXPECT_EQ(get->status, 404) << path;
        const httplib::Result post = client.Post(path, "x", "text/plain");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->status, 404) << path;
    }
}

// Each faulty file or option must stop the start with its own message, with the line where there
// is one, and without printing the hash or key it complains about.
TEST(ServeStart, BadConfigurationStopsTheStart) {
    const std::string folder = ScratchFolder();
    const std::string hash = RunKblink({"serve", "--hash-password", "--hash-iterations", "10000"}, "pw\n").out;
    WriteFile(folder + "/bad-json.json", "{\n  \"0x0000001A\": \"https://kb.example.com/a\",\n  oops\n}\n");
    WriteFile(folder + "/bad-code.json", "{\n  \"0x1a\": \"https://kb.example.com/a\"\n}\n");
    WriteFile(folder + "/bad-address.json", "{\n  \"default\": \"https://kb.example.com/a\",\n  \"0x00000001\": \"javascript:x\"\n}\n");
    WriteFile(folder + "/bad-users", "alice:" + hash + "bob:pbkdf2-sha256$1$c2FsdHNhbHQ=$c2VjcmV0\n");
    WriteFile(folder + "/twice-users", "alice:" + hash + "\nalice:" + hash);
    WriteFile(folder + "/empty-users", "# nobody\n");
    WriteFile(folder + "/bad-keys", "production 0123456789ABCDEF\nstaging 0123\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
        std::string hidden;  // must not appear
    };
    // Faults in a file exit with 1, faults in the options with 2. The case without TLS names a
    // users file that is itself faulty and still expects 2, so the options are checked before that
    // file is read.
    const Case cases[] = {
        {"articles not JSON", {"--articles", folder + "/bad-json.json"}, 1, "bad-json.json:3: not a JSON document", ""},
        {"article code form", {"--articles", folder + "/bad-code.json"}, 1, "bad-code.json:2: a code is written", ""},
        {"article address", {"--articles", folder + "/bad-address.json"}, 1, "bad-address.json:3: an article is", ""},
        {"missing file", {"--articles", folder + "/none.json"}, 1, "none.json: cannot be read", ""},
        {"users hash", {"--support-users", folder + "/bad-users"}, 1, "bad-users:2: the hash is not", "c2VjcmV0"},
        {"user twice", {"--support-users", folder + "/twice-users"}, 1, "twice-users:3: the user appears twice", "pbkdf2"},
        {"no user", {"--support-users", folder + "/empty-users"}, 1, "empty-users: the file names no user", ""},
        {"key file", {"--keys", folder + "/bad-keys"}, 1, "bad-keys: line 2", "0123"},
        {"users on the network without TLS", {"--support-users", folder + "/twice-users", "--listen", "0.0.0.0:0"},
         2, "clear text", ""},
        {"TLS half given", {"--tls-cert", folder + "/bad-keys"}, 2, "--tls-cert and --tls-key go together", ""},
        {"listen form", {"--listen", "localhost"}, 2, "--listen is HOST:PORT", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"serve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Cases that do not test --listen get port 0, for which the system picks a free port, so a
        // port in use cannot be the reason for a failure.
        if (std::find(args.begin(), args.end(), "--listen") == args.end()) {
            args.insert(args.end(), {"--listen", "127.0.0.1:0"});
        }
        const ToolResult result = RunKblink(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        if (!c.hidden.empty()) {
            EXPECT_EQ(result.err.find(c.hidden), std::string::npos) << c.name << ": " << result.err;
        }
        // The service reports that it is listening only after a good start, so no case may get
        // that far.
        EXPECT_EQ(result.err.find("listening"), std::string::npos) << c.name;
    }
}

TEST(ServeStart, HashPasswordReadsStandardInput) {
    // The input ends in CR LF. The sign-in at the end of this test uses the password without it,
    // so neither character may become part of what is hashed.
    const ToolResult hash = RunKblink({"serve", "--hash-password"}, "a password\r\n");
    ASSERT_EQ(hash.exitCode, 0) << hash.err;
    EXPECT_EQ(hash.out.rfind("pbkdf2-sha256$600000$", 0), 0u) << hash.out;
    EXPECT_EQ(hash.out.find("a password"), std::string::npos);
    const ToolResult again = RunKblink({"serve", "--hash-password"}, "a password\n");
    EXPECT_NE(again.out, hash.out) << "each hash has a salt of its own";
    // No input at all and an iteration count below the minimum are both usage errors, so no weak
    // or empty hash is printed.
    EXPECT_EQ(RunKblink({"serve", "--hash-password"}, "").exitCode, 2);
    EXPECT_EQ(RunKblink({"serve", "--hash-password", "--hash-iterations", "999"}, "pw\n").exitCode, 2);

    // The default hash signs in (one PBKDF2 run of 600,000 iterations).
    const std::string folder = ScratchFolder();
    WriteFile(folder + "/users", "carol:" + hash.out);
    ServiceProcess service({"--support-users", folder + "/users"});
    ASSERT_TRUE(service.started()) << service.Log();
    httplib::Client client("127.0.0.1", service.port());
    const httplib::Result result = client.Get("/support", Basic("carol", "a password"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

TEST(ServeTls, ServesHttpsWithTheGivenCertificate) {
    const std::string folder = ScratchFolder();
    // The client checks the certificate against the IP address it connects to, so the address has
    // to be a subjectAltName. -nodes leaves the key unencrypted, so the service can load it
    // without asking for a passphrase.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                folder + "/key.pem' -out '" + folder + "/cert.pem' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "openssl cannot make a certificate here";
    }
    ServiceProcess service({"--tls-cert", folder + "/cert.pem", "--tls-key", folder + "/key.pem"});
    ASSERT_TRUE(service.started()) << service.Log();
    EXPECT_NE(service.Log().find("listening on https://127.0.0.1:"), std::string::npos);
    httplib::SSLClient client("127.0.0.1", service.port());
    // The certificate is self-signed, so it serves as its own authority; with verification on, the
    // request succeeds only if the service presents this one.
    client.set_ca_cert_path((folder + "/cert.pem").c_str());
    client.enable_server_certificate_verification(true);
    const httplib::Result result = client.Get("/healthz");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    // Plain HTTP is not answered as HTTP.
    const std::string plain = RawExchange(service.port(), "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(plain.find("ok\n"), std::string::npos);
    // The key file is given as the certificate too. It holds no certificate, so the start fails
    // with 1, as for other faulty files.
    EXPECT_EQ(RunKblink({"serve", "--listen", "127.0.0.1:0", "--tls-cert", folder + "/key.pem", "--tls-key",
                         folder + "/key.pem"})
                  .exitCode,
              1);
}

}  // namespace
}  // namespace KbLinkServeTest
