// kblink serve's transport from outside, as a hostile client and an operator
// would try it: framing a front end could read otherwise, amplification,
// limits that hold for every way a request arrives, deadlines, caps, the order
// of pipelined replies, 100 Continue, an exclusive port, the TLS profile, the
// sign-in limit and reloading on SIGHUP.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base64_text.h"
#include "service_process.h"

namespace KbLinkServeTest {
namespace {

using namespace std::chrono_literals;

// Writes HTTP requests byte by byte over raw sockets, so that it can send what a client library
// would refuse to, and reads the replies as plain text. Small helpers build tokens, hashes and
// credentials and take the status, a header or the body from a reply. The fixture runs a service
// with two threads and timeouts of 2 s; tests of caps, sign-in limits, TLS and reloading start
// their own with other options. Memory is read from outside the process while it runs, and several
// tests stop the service before they read its log, so that it is complete.
const std::string kArticle = "https://kb.example.com/articles/disk-full";

// Makes a link with the tool, cuts the line break off and returns the part after the last slash,
// ready to be put into a request line.
std::string MakeToken(const std::vector<std::string>& args) {
    std::vector<std::string> all{"link"};
    all.insert(all.end(), args.begin(), args.end());
    const ToolResult result = RunKblink(all);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string link = result.out.substr(0, result.out.find_last_not_of("\r\n") + 1);
    return link.substr(link.rfind('/') + 1);
}

// Hashes with a low iteration count to keep sign-ins fast. The result keeps the tool's line break,
// so "alice:" + HashOf(...) is a full line of a users file.
std::string HashOf(const std::string& password) {
    const ToolResult hash = RunKblink({"serve", "--hash-password", "--hash-iterations", "10000"}, password + "\n");
    EXPECT_EQ(hash.exitCode, 0) << hash.err;
    return hash.out;
}

// Returns a whole header line with its CR LF, so it can be put between other headers. The caller
// still has to add the blank line that ends the head.
std::string Basic(const std::string& user, const std::string& password) {
    return "Authorization: Basic " + KbLinkRecord::EncodeBase64(user + ":" + password) + "\r\n";
}

// For an empty reply this is an empty string, so a failed exchange shows up as a wrong status and
// not as a crash.
std::string StatusOf(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// The value of a header in a reply's head, or "" when it has none.
std::string HeaderOf(const std::string& reply, const std::string& name) {
    // The leading CR LF ties the match to the start of a line, so a name that ends in the one
    // asked for does not match. The name must be written exactly as the service writes it.
    const std::size_t at = reply.find("\r\n" + name + ": ");
    // A match behind the blank line lies in the body and does not count as a header.
    if (at == std::string::npos || at > reply.find("\r\n\r\n")) {
        return {};
    }
    // Skips the CR LF, the name, the colon and the space: for "Location", of 8 characters, the
    // value starts 12 after `at`.
    const std::size_t start = at + name.size() + 4;
    return reply.substr(start, reply.find("\r\n", start) - start);
}

// The reply must hold a complete head, since the body is counted from its blank line: 4 is the
// length of the two line breaks.
std::string BodyOf(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

// Sends `request` from another thread while the replies are read, as a
// client that writes more than the service takes would: the reading stops
// when the service closes.
std::string Exchange(int port, const std::string& request, const char* source = "127.0.0.1") {
    const int socket = Connect(port, source);
    if (socket < 0) {
        return {};
    }
    // The thread uses the socket and the request by reference; both outlive it because it is
    // joined before the function returns.
    std::thread sender([&] { SendAll(socket, request); });
    std::string reply = ReadAll(socket);
    // The service may have closed without reading everything, with the sender still blocked. The
    // shutdown makes its send fail, so the join returns. The descriptor is closed only afterwards,
    // so its number cannot be given to another socket while the thread still uses it.
    shutdown(socket, SHUT_RDWR);
    sender.join();
    close(socket);
    return reply;
}

// Whether the service closed the connection within `limit`, answering nothing.
bool ClosedWithin(int socket, std::chrono::milliseconds limit, std::string* received = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[1024];
    // Asks every 10 ms without blocking. Data that arrives does not end the wait: it is added to
    // `received`, or dropped when that is null, and a caller that cares about an answer has to
    // look there.
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        // An orderly close reads as 0 and a reset as an error; both count as closed. EAGAIN just
        // means that nothing has arrived yet.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return true;
        }
        if (n > 0 && received != nullptr) {
            received->append(buffer, static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Each test gets its own service with one article and the user alice. The short timeouts let the
// deadline tests finish in seconds, and two threads are few enough to show when connections hold
// them.
class ServeTransportTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = ScratchFolder();
        WriteFile(folder_ + "/users", "alice:" + HashOf("right password"));
        WriteFile(folder_ + "/articles.json", "{\"0x0000001A\": \"" + kArticle + "\"}\n");
        service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{
            "--articles", folder_ + "/articles.json", "--support-users", folder_ + "/users", "--header-timeout", "2",
            "--body-timeout", "2", "--idle-timeout", "2", "--threads", "2"});
        ASSERT_TRUE(service_->started()) << service_->Log();
        port_ = service_->port();
    }

    std::string folder_;
    std::unique_ptr<ServiceProcess> service_;
    int port_ = 0;
};

// Sends each malformed or oversized request on a connection of its own and checks three things:
// the status, that no second reply follows, and that the service's memory does not grow with what
// was sent.
TEST_F(ServeTransportTest, HostileFramingAndAmplification) {
    std::string tenThousandHeaders = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 10000; ++i) {
        tenThousandHeaders += "X-" + std::to_string(i) + ": v\r\n";
    }
    tenThousandHeaders += "\r\n";
    std::string chunked = "POST /support/decode.json HTTP/1.1\r\nHost: x\r\n" + Basic("alice", "right password") +
                          "Transfer-Encoding: chunked\r\n\r\n";
    const std::string chunk(64 * 1024, 'A');
    for (int i = 0; i < 1024; ++i) {  // 64 MiB in chunks, far past the 1 MiB body limit
        // 10000 is a chunk size in hex, 65,536 bytes, the length of `chunk`; 1,024 of them make 64
        // MiB.
        chunked += "10000\r\n" + chunk + "\r\n";
    }
    chunked += "0\r\n\r\n";
    std::string range = "bytes=0-0";
    // One part from the line above and 1,999 more, each asking for the whole file again.
    for (int i = 1; i < 2000; ++i) {
        range += ",0-";
    }
    struct Case {
        const char* name;
        std::string request;
        std::string status;
    };
    // The first case hides a second request behind a body that ends in two places, depending on
    // which length is believed. The three after the framing and Host cases run past the limits for
    // a line and for headers. The order matters: the range case is used again below by its index,
    // 12.
    const Case cases[] = {
        {"length and chunked",
         "POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
         "0\r\n\r\nGET /healthz HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 400"},
        {"two lengths", "POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 0\r\n\r\nhello",
         "HTTP/1.1 400"},
        {"obs-fold", "GET /healthz HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n", "HTTP/1.1 400"},
        {"bare CR", "GET /healthz HTTP/1.1\r\nHost: x\rX-A: b\r\n\r\n", "HTTP/1.1 400"},
        {"no colon", "GET /healthz HTTP/1.1\r\nHost: x\r\nnonsense\r\n\r\n", "HTTP/1.1 400"},
        {"no Host", "GET /healthz HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        {"two Host", "GET /healthz HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", "HTTP/1.1 400"},
        {"an endless header line", "GET /healthz HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(4 << 20, 'a'),
         "HTTP/1.1 431"},
        {"an endless request line", "GET /" + std::string(4 << 20, 'a'), "HTTP/1.1 414"},
        {"10,000 headers", tenThousandHeaders, "HTTP/1.1 431"},
        {"a chunked body past the limit", chunked, "HTTP/1.1 413"},
        {"a length over the limit, no body sent",
         "POST /support/decode.json HTTP/1.1\r\nHost: x\r\nContent-Length: 200000000\r\n\r\n", "HTTP/1.1 413"},
        {"a 2,000-part range", "GET /style.css HTTP/1.1\r\nHost: x\r\nRange: " + range + "\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200"},
        {"a new line in the path", "GET /a%0AGET%20/forged HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 404"},
        {"escape bytes in the path", "GET /%1B[2J%1B]0;title%07 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 404"},
    };
    // Taken before the first case, so that what the service needs just to run is not counted as
    // growth.
    const std::size_t before = ResidentKiB(service_->pid());
    ASSERT_GT(before, 0u) << "no VmRSS in /proc for the service";
    // Starting from `before` keeps the difference from falling below zero, which would wrap around
    // in an unsigned type.
    std::size_t most = before;
    for (const Case& c : cases) {
        const std::string reply = Exchange(port_, c.request);
        // Twelve characters are the version and the three digits, as in "HTTP/1.1 400"; the reason
        // phrase is left out.
        EXPECT_EQ(StatusOf(reply).substr(0, 12), c.status) << c.name << "\n" << reply.substr(0, 300);
        // One reply, then the connection closes: nothing after a refusal is read as a request.
        EXPECT_EQ(reply.find("HTTP/1.1", 1), std::string::npos) << c.name;
        // Memory is read after each reply, so growth that the service keeps is seen in the case
        // that caused it or in a later one.
        most = std::max(most, ResidentKiB(service_->pid()));
    }
    // The range is not honoured: the style sheet comes whole, as one part.
    const std::string whole = RawExchange(port_, "GET /style.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The reply is compared with an ordinary one for the same path. A reply made of 2,000 parts
    // would differ in its body and have a multipart content type.
    const std::string ranged = Exchange(port_, cases[12].request);
    EXPECT_EQ(BodyOf(ranged), BodyOf(whole));
    EXPECT_EQ(HeaderOf(ranged, "Content-Type"), "text/css; charset=utf-8");
    // 64 MiB of chunks, two 4 MiB lines and 200 MB announced did not become
    // memory. The bound leaves room for a sanitizer's quarantine of freed
    // buffers, about a request's limits for each case.
    EXPECT_LT(most - before, 32u * 1024) << "RSS grew from " << before << " KiB to " << most << " KiB";

    ASSERT_EQ(service_->Stop(), 0);
    const std::string log = service_->Log();
    std::istringstream lines(log);
    std::size_t accessLines = 0;
    // Five fields separated by single spaces. The first two allow printable ASCII without spaces,
    // so a control character, or a path that breaks the line or adds a field, fails the match.
    const std::regex accessLine(R"(^[!-~]+ [!-~]+ [0-9]{3} [0-9]+ [0-9]+\.[0-9]ms$)");
    for (std::string line; std::getline(lines, line);) {
        // The service's own messages share the log with the access lines and have another form.
        if (line.rfind("kblink serve: ", 0) == 0) {
            continue;
        }
        ++accessLines;
        EXPECT_TRUE(std::regex_match(line, accessLine)) << line;
    }
    // One line for each of the 15 cases and two for the style sheet requests after the loop, 17 in
    // all. Refused requests are logged too, and the request hidden in the first case must not
    // leave a line.
    EXPECT_EQ(accessLines, std::size(cases) + 2) << log;
    // The path is percent-decoded and then escaped for the log: %0A appears as \x0A and %20 as
    // \x20, so a forged entry stays inside its own line.
    EXPECT_NE(log.find("GET /a\\x0AGET\\x20/forged 404 "), std::string::npos) << log;
    EXPECT_NE(log.find("GET /\\x1B[2J\\x1B]0;title\\x07 404 "), std::string::npos) << log;
}

TEST_F(ServeTransportTest, RoutesHeadPipeliningAndQueries) {
    const std::string token = MakeToken({"--code", "0x1A"});
    const int socket = Connect(port_);
    ASSERT_GE(socket, 0);
    // Four requests in one write, answered in order on the one connection.
    ASSERT_TRUE(SendAll(socket, "HEAD /errorcode/" + token + " HTTP/1.1\r\nHost: x\r\n\r\n"
                                "GET /support/decodeXjson HTTP/1.1\r\nHost: x\r\n\r\n"
                                "GET /errorcode/" + token + "?a?b HTTP/1.1\r\nHost: x\r\n\r\n"
                                "GET /healthz?probe=1 HTTP/1.1\r\nHost: x\r\n\r\n"));
    // The reply to HEAD announces the length of a body that does not follow. It is read with
    // `true` for that reason, so the next reply is not taken for its body.
    const std::string head = ReadReply(socket, true);
    EXPECT_EQ(StatusOf(head), "HTTP/1.1 302 Found") << head;
    EXPECT_EQ(HeaderOf(head, "Location"), kArticle);
    EXPECT_NE(HeaderOf(head, "Content-Length"), "0");
    EXPECT_EQ(BodyOf(head), "");
    EXPECT_EQ(StatusOf(ReadReply(socket)), "HTTP/1.1 404 Not Found");
    const std::string query = ReadReply(socket);
    EXPECT_EQ(StatusOf(query), "HTTP/1.1 302 Found");
    EXPECT_EQ(HeaderOf(query, "Location"), kArticle);
    const std::string health = ReadReply(socket);
    EXPECT_EQ(StatusOf(health), "HTTP/1.1 200 OK");
    EXPECT_EQ(BodyOf(health), "ok\n");
    close(socket);

    struct Case {
        std::string request;
        std::string status;
    };
    // A known path with the wrong method is 405, while one more slash makes it an unknown path and
    // 404. HTTP/1.0 needs no Host. An absolute address as the target is taken by its path. The
    // last case signs in, so that its 405 is about the method and not about missing credentials.
    const Case cases[] = {
        {"POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405"},
        {"GET /healthz/ HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"GET /style.css HTTP/1.0\r\n\r\n", "HTTP/1.1 200"},
        {"GET http://x/healthz HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200"},
        {"GET /healthz HTTP/2.0\r\nHost: x\r\n\r\n", "HTTP/1.1 505"},
        {"GET /support/decode HTTP/1.1\r\nHost: x\r\n" + Basic("alice", "right password") + "\r\n", "HTTP/1.1 405"},
    };
    for (const Case& c : cases) {
        std::string request = c.request;
        // The header goes in before the last two characters, the CR LF of the blank line, so it
        // becomes the last header. With it the service closes after the reply and the exchange
        // ends without waiting for the idle timeout.
        const std::string reply = Exchange(port_, request.insert(request.size() - 2, "Connection: close\r\n"));
        EXPECT_EQ(StatusOf(reply).substr(0, 12), c.status) << c.request;
    }
}

TEST_F(ServeTransportTest, ContinueComesOnlyAfterSignIn) {
    // Ends after a header and not with the blank line, so that each request below can add its own
    // credentials.
    const std::string head = "POST /support/decode.json HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                             "Content-Length: 10\r\nExpect: 100-continue\r\n";
    // Refused at the head: no 100, the reply at once, the body never read.
    const int refused = Connect(port_);
    ASSERT_TRUE(SendAll(refused, head + Basic("alice", "wrong password") + "\r\n"));
    const std::string refusal = ReadReply(refused);
    EXPECT_EQ(StatusOf(refusal), "HTTP/1.1 401 Unauthorized") << refusal;
    // After the refusal the service cannot know whether the announced body will still come, so it
    // must not read what follows as a new request; it closes.
    EXPECT_TRUE(ClosedWithin(refused, 3s));
    close(refused);

    const int admitted = Connect(port_);
    ASSERT_TRUE(SendAll(admitted, head + Basic("alice", "right password") + "\r\n"));
    // The whole text is compared, so the interim reply may carry nothing else and the final one
    // must not come before the body.
    EXPECT_EQ(ReadReply(admitted), "HTTP/1.1 100 Continue\r\n\r\n");
    // These are exactly the 10 bytes that Content-Length announced, so the request is now complete
    // and the decoder can reject the text.
    ASSERT_TRUE(SendAll(admitted, "not a link"));
    EXPECT_EQ(StatusOf(ReadReply(admitted)), "HTTP/1.1 422 Unprocessable Content");
    close(admitted);
}

TEST_F(ServeTransportTest, DeadlinesBoundWholeRequests) {
    // A kept connection that sends nothing more is closed at the idle timeout.
    const int idle = Connect(port_);
    ASSERT_TRUE(SendAll(idle, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(StatusOf(ReadReply(idle)), "HTTP/1.1 200 OK");
    // Waits up to 5 s for a timeout of 2 s, to leave room for a slow machine.
    EXPECT_TRUE(ClosedWithin(idle, 5s));
    close(idle);

    // A head that keeps arriving, a byte every 100 ms, is cut at its 2 s
    // deadline although no single wait is long.
    const int trickle = Connect(port_);
    // At 100 ms a byte these 140 bytes take 14 s, far longer than the deadline. Without a deadline
    // for the whole head, the loop would run to its end and leave `closed` false.
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 'a');
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (const char byte : request) {
        // ClosedWithin is the pause between two bytes as well as the check. A send that fails
        // means the same: the service has closed.
        if (!SendAll(trickle, std::string_view(&byte, 1)) || ClosedWithin(trickle, 100ms)) {
            closed = true;
            break;
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    close(trickle);

    // So is a body that does not come.
    const int body = Connect(port_);
    // Ten bytes are announced and three are sent. The head is complete and signed in, so it is the
    // body timeout that has to end this one.
    ASSERT_TRUE(SendAll(body, "POST /support/decode.json HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n" +
                                  Basic("alice", "right password") + "\r\nabc"));
    // What arrives before the close is kept, since an error reply would be acceptable here but a
    // success for half a body would not.
    std::string received;
    EXPECT_TRUE(ClosedWithin(body, 5s, &received));
    EXPECT_EQ(received.find("HTTP/1.1 2"), std::string::npos) << received;
    close(body);
}

TEST_F(ServeTransportTest, BrowserLikeClientsDoNotHoldTheService) {
    // 24 clients that each send one request and keep their connection, as
    // browsers do, hold no thread: others are answered while they stay open.
    std::vector<int> browsers;
    for (int i = 0; i < 24; ++i) {
        // Reading the full reply before the next client starts leaves each connection idle but
        // open. There are 24 of them against two threads, so a service that kept a thread for each
        // connection would have none left for the requests below.
        browsers.push_back(Connect(port_));
        ASSERT_TRUE(SendAll(browsers.back(), "GET /style.css HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_EQ(StatusOf(ReadReply(browsers.back())), "HTTP/1.1 200 OK");
    }
    for (int i = 0; i < 50; ++i) {
        const std::string reply = RawExchange(port_, "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        ASSERT_EQ(StatusOf(reply), "HTTP/1.1 200 OK") << i;
    }
    for (const int socket : browsers) {
        close(socket);
    }
}

TEST(ServeConnections, TheCapPerClientAnswers503) {
    ServiceProcess service({"--max-connections-per-client", "4"});
    ASSERT_TRUE(service.started()) << service.Log();
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(Connect(service.port()));
        ASSERT_GE(held.back(), 0);
    }
    // Every held connection has been accepted and counted before the fifth.
    const int probe = held.back();
    ASSERT_TRUE(SendAll(probe, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(StatusOf(ReadReply(probe)), "HTTP/1.1 200 OK");
    // The fifth connection from the same address is over the cap of 4. It gets a reply that says
    // so and is not just dropped.
    const std::string beyond = RawExchange(service.port(), "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(StatusOf(beyond), "HTTP/1.1 503 Service Unavailable") << beyond;
    // Another client address is not held by the first one's connections.
    const int other = Connect(service.port(), "127.0.0.2");
    ASSERT_TRUE(SendAll(other, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(StatusOf(ReadReply(other)), "HTTP/1.1 200 OK");
    close(other);
    // A connection that closes gives its place back.
    close(held.front());
    held.erase(held.begin());
    std::string again;
    // The service notices the close a little later than it happens here, so the request is tried
    // for about a second, 50 times at intervals of 20 ms, until a place is free.
    for (int attempt = 0; attempt < 50 && StatusOf(again) != "HTTP/1.1 200 OK"; ++attempt) {
        std::this_thread::sleep_for(20ms);
        again = RawExchange(service.port(), "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
    EXPECT_EQ(StatusOf(again), "HTTP/1.1 200 OK");
    for (const int socket : held) {
        close(socket);
    }
}

// Had the port been opened for sharing, both processes would start and the system would divide the
// connections between them. The second must fail instead, with the address in its message.
TEST(ServeStart, ASecondInstanceOnThePortExitsOne) {
    ServiceProcess first({});
    ASSERT_TRUE(first.started()) << first.Log();
    const std::string address = "127.0.0.1:" + std::to_string(first.port());
    const ToolResult second = RunKblink({"serve", "--listen", address});
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_NE(second.err.find("cannot listen on " + address), std::string::npos) << second.err;
    // The first still answers alone.
    EXPECT_EQ(StatusOf(RawExchange(first.port(), "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
              "HTTP/1.1 200 OK");
}

TEST(ServeSignIn, TheEleventhFailureInAMinuteGets429) {
    const std::string folder = ScratchFolder();
    WriteFile(folder + "/users", "alice:" + HashOf("right password"));
    // The second loopback address plays the proxy, so requests sent from it have their
    // X-Forwarded-For believed and those from other addresses do not.
    ServiceProcess service({"--support-users", folder + "/users", "--trusted-proxy", "127.0.0.2"});
    ASSERT_TRUE(service.started()) << service.Log();
    // Sends one request for the support page from the given source address. An empty `credentials`
    // leaves the Authorization header out, and `extra` takes further header lines, each with its
    // CR LF.
    const auto signIn = [&](const std::string& credentials, const char* source, const std::string& extra = {}) {
        return Exchange(service.port(),
                        "GET /support HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + credentials + extra + "\r\n",
                        source);
    };
    // Requests without credentials, as a browser's first, are not failures.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(StatusOf(signIn("", "127.0.0.1")), "HTTP/1.1 401 Unauthorized");
    }
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(StatusOf(signIn(Basic("alice", "wrong " + std::to_string(i)), "127.0.0.1")),
                  "HTTP/1.1 401 Unauthorized")
            << i;
    }
    // Even the right password is refused now. Otherwise the replies would still tell a correct
    // guess from a wrong one while the limit holds.
    const std::string limited = signIn(Basic("alice", "right password"), "127.0.0.1");
    EXPECT_EQ(StatusOf(limited), "HTTP/1.1 429 Too Many Requests") << limited;
    // The zero in front keeps stoi from throwing when the header is missing: the wait is then 0
    // and fails the check below. A value such as "042" is still read as decimal 42.
    const int wait = std::stoi("0" + HeaderOf(limited, "Retry-After"));
    // Tries sent at once do not pass the limit while their hashes run.
    std::vector<std::thread> burst;
    std::atomic<int> burstLimited{0};
    for (int i = 0; i < 20; ++i) {
        // `i` is captured by value because the loop changes it while the threads run. They come
        // from an address with no failures so far, so the count starts at zero.
        burst.emplace_back([&, i] {
            burstLimited += StatusOf(signIn(Basic("alice", "burst " + std::to_string(i)), "127.0.0.3")) ==
                            "HTTP/1.1 429 Too Many Requests";
        });
    }
    for (std::thread& thread : burst) {
        thread.join();
    }
    // Exactly 10 of the 20 get through to a 401. If a failure were counted only once its hash was
    // done, more of them would pass before the count reached the limit.
    EXPECT_EQ(burstLimited.load(), 10);
    EXPECT_GT(wait, 0);
    // The limit is counted over a minute, so the service cannot ask for a longer wait.
    EXPECT_LE(wait, 60);
    // X-Forwarded-For from a peer that is not a trusted proxy changes nothing.
    EXPECT_EQ(StatusOf(signIn(Basic("alice", "right password"), "127.0.0.1", "X-Forwarded-For: 198.51.100.9\r\n")),
              "HTTP/1.1 429 Too Many Requests");
    // Through the trusted proxy each client is counted by the address it forwards.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(StatusOf(signIn(Basic("alice", "wrong"), "127.0.0.2", "X-Forwarded-For: 198.51.100.7\r\n")),
                  "HTTP/1.1 401 Unauthorized");
    }
    EXPECT_EQ(StatusOf(signIn(Basic("alice", "wrong"), "127.0.0.2", "X-Forwarded-For: 198.51.100.7\r\n")),
              "HTTP/1.1 429 Too Many Requests");
    // An address the client puts in front of its own does not hide it.
    EXPECT_EQ(StatusOf(signIn(Basic("alice", "right password"), "127.0.0.2",
                              "X-Forwarded-For: 203.0.113.5, 198.51.100.7\r\n")),
              "HTTP/1.1 429 Too Many Requests");
    // A second client behind the same proxy can still sign in, so the failures above were not
    // counted against the proxy's own address.
    EXPECT_EQ(StatusOf(signIn(Basic("alice", "right password"), "127.0.0.2", "X-Forwarded-For: 198.51.100.8\r\n")),
              "HTTP/1.1 200 OK");
}

TEST(ServeSignIn, AHashDoesNotHoldTheLoop) {
    // One loop thread, and a user hashed at the full cost (a few hundred ms):
    // a request that arrives while the hash runs is answered before it.
    const std::string folder = ScratchFolder();
    // No iteration count is given, so the hash has the tool's default cost; the cheap one used
    // elsewhere would finish too soon to show anything.
    const ToolResult hash = RunKblink({"serve", "--hash-password"}, "dear password\n");
    ASSERT_EQ(hash.exitCode, 0) << hash.err;
    WriteFile(folder + "/users", "carol:" + hash.out);
    ServiceProcess service({"--support-users", folder + "/users", "--threads", "1"});
    ASSERT_TRUE(service.started()) << service.Log();
    const int signIn = Connect(service.port());
    ASSERT_TRUE(SendAll(signIn, "GET /support HTTP/1.1\r\nHost: x\r\n" + Basic("carol", "wrong password") + "\r\n"));
    // Gives the sign-in time to arrive and its hash time to start, so that the next request meets
    // a service that is busy with it.
    std::this_thread::sleep_for(20ms);
    const std::string health =
        RawExchange(service.port(), "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(health), "HTTP/1.1 200 OK");
    EXPECT_EQ(StatusOf(ReadReply(signIn)), "HTTP/1.1 401 Unauthorized");
    close(signIn);
    ASSERT_EQ(service.Stop(), 0);
    const std::string log = service.Log();
    // The service has exited, so the log is complete. The order of its lines shows which request
    // was finished first, although the sign-in was sent earlier.
    EXPECT_LT(log.find("GET /healthz 200"), log.find("GET /support 401")) << log;
}

TEST(ServeTls, OnlyTheIntermediateProfileIsOfferedAndHstsIsSent) {
    const std::string folder = ScratchFolder();
    // The certificate needs no subjectAltName here: s_client completes a handshake without
    // insisting on a certificate it can verify, so only the protocol and the cipher decide.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                             folder + "/key.pem' -out '" + folder + "/cert.pem' 2>/dev/null";
    if (std::system(make.c_str()) != 0) {
        GTEST_SKIP() << "openssl cannot make a certificate here";
    }
    ServiceProcess service({"--tls-cert", folder + "/cert.pem", "--tls-key", folder + "/key.pem"});
    ASSERT_TRUE(service.started()) << service.Log();
    struct Case {
        const char* options;
        bool connects;
    };
    // The refused ones are named one at a time, so a handshake can fail only for that choice. The
    // last lowers the client's own security level, because OpenSSL might otherwise refuse TLS 1.1
    // itself and the service would not be tested.
    const Case cases[] = {
        {"-tls1_3", true},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
        {"-tls1_2 -cipher AES128-GCM-SHA256", false},      // static RSA key exchange
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false},   // CBC
        {"-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", false},
        {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", false},
    };
    for (const Case& c : cases) {
        // OpenSSL's own client, its exit status that of the handshake.
        const std::string command = "openssl s_client -connect 127.0.0.1:" + std::to_string(service.port()) + " " +
                                    c.options + " </dev/null >'" + folder + "/s_client.out' 2>&1";
        EXPECT_EQ(std::system(command.c_str()) == 0, c.connects) << c.options << "\n" << ReadFile(folder + "/s_client.out");
    }
    // The doubled backslashes reach the shell as \r and \n, which its printf turns into line ends.
    // With -quiet the client does not leave when its input ends, so it stays until the service has
    // sent the reply and closed.
    const std::string get = "printf 'GET /healthz HTTP/1.1\\r\\nHost: x\\r\\nConnection: close\\r\\n\\r\\n' | "
                            "openssl s_client -quiet -connect 127.0.0.1:" + std::to_string(service.port()) +
                            " >'" + folder + "/reply' 2>/dev/null";
    ASSERT_EQ(std::system(get.c_str()), 0);
    const std::string reply = ReadFile(folder + "/reply");
    EXPECT_EQ(StatusOf(reply), "HTTP/1.1 200 OK") << reply;
    // 63,072,000 seconds are 730 days of 86,400 seconds, two years.
    EXPECT_EQ(HeaderOf(reply, "Strict-Transport-Security"), "max-age=63072000");
    // Plain HTTP carries no HSTS: a browser would not take it from there anyway.
    ServiceProcess plain({});
    ASSERT_TRUE(plain.started());
    const std::string clear = RawExchange(plain.port(), "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(HeaderOf(clear, "Strict-Transport-Security"), "");
}

// Replaces both files under a running service, first with good ones and then with a faulty one,
// and checks each time which set is used for articles and for sign-ins.
TEST(ServeReload, SighupReplacesTheFilesOrKeepsTheOldOnes) {
    const std::string folder = ScratchFolder();
    const std::string users = folder + "/users";
    const std::string articles = folder + "/articles.json";
    WriteFile(users, "alice:" + HashOf("alice's password"));
    WriteFile(articles, "{\"0x0000001A\": \"https://kb.example.com/old\"}\n");
    ServiceProcess service({"--support-users", users, "--articles", articles});
    ASSERT_TRUE(service.started()) << service.Log();
    const std::string token = MakeToken({"--code", "0x1A"});
    // Asks for the same token each time over a new connection, so a change in the answer can come
    // only from the article map.
    const auto location = [&] {
        return HeaderOf(RawExchange(service.port(), "GET /errorcode/" + token +
                                                        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
                        "Location");
    };
    const auto signIn = [&](const std::string& user, const std::string& password) {
        return StatusOf(RawExchange(service.port(), "GET /support HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                                                        Basic(user, password) + "\r\n"));
    };
    // Waits up to 5 s until the log shows `count` reload messages since the start. "reloaded" and
    // "reload refused" both begin with the text searched for, so it counts finished attempts, good
    // or bad, and the caller then checks which it was.
    const auto reloaded = [&](std::size_t count) {
        for (int i = 0; i < 500; ++i) {
            const std::string log = service.Log();
            std::size_t seen = 0;
            for (std::size_t at = log.find("kblink serve: reload"); at != std::string::npos;
                 at = log.find("kblink serve: reload", at + 1)) {
                ++seen;
            }
            if (seen >= count) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    ASSERT_EQ(location(), "https://kb.example.com/old");

    // A request in flight: admitted under the old users, its body sent after the reload.
    const int inFlight = Connect(service.port());
    // 100 Continue is sent only after sign-in, so reading it proves that alice was admitted before
    // the files change.
    ASSERT_TRUE(SendAll(inFlight, "POST /support/decode.json HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n" +
                                      Basic("alice", "alice's password") + "Expect: 100-continue\r\n\r\n"));
    ASSERT_EQ(ReadReply(inFlight), "HTTP/1.1 100 Continue\r\n\r\n");

    // A good set replaces the old one.
    WriteFile(users, "bob:" + HashOf("bob's password"));
    WriteFile(articles, "{\"0x0000001A\": \"https://kb.example.com/new\"}\n");
    // Both files are written in full before the signal, since the service may read them as soon as
    // it arrives.
    kill(service.pid(), SIGHUP);
    ASSERT_TRUE(reloaded(1)) << service.Log();
    EXPECT_NE(service.Log().find("kblink serve: reloaded"), std::string::npos) << service.Log();
    EXPECT_EQ(location(), "https://kb.example.com/new");
    EXPECT_EQ(signIn("bob", "bob's password"), "HTTP/1.1 200 OK");
    // The users are replaced and not merged: alice is missing from the new file and can no longer
    // sign in.
    EXPECT_EQ(signIn("alice", "alice's password"), "HTTP/1.1 401 Unauthorized");
    // Alice is unknown by now, so a second look at her credentials would give 401. 422 shows that
    // the body went to the decoder.
    ASSERT_TRUE(SendAll(inFlight, "not a link"));
    EXPECT_EQ(StatusOf(ReadReply(inFlight)), "HTTP/1.1 422 Unprocessable Content")
        << "the request finishes on the set it began with";
    close(inFlight);

    // A bad one is refused with its file and line, and the set before stays.
    WriteFile(articles, "{\n  \"0x0000001A\": \"https://kb.example.com/bad\",\n  \"0x1a\": \"x\"\n}\n");
    kill(service.pid(), SIGHUP);
    // The count covers the good reload as well, so the second message is the one for this signal.
    ASSERT_TRUE(reloaded(2)) << service.Log();
    EXPECT_NE(service.Log().find("reload refused"), std::string::npos);
    EXPECT_NE(service.Log().find("articles.json:3:"), std::string::npos) << service.Log();
    EXPECT_EQ(location(), "https://kb.example.com/new");
    EXPECT_EQ(signIn("bob", "bob's password"), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace KbLinkServeTest
