/*
 * Serves HTTP/1.1, plain or over TLS, on a set of single-threaded event loops, and passes each
 * request to a RequestHandler. A listener on the first loop spreads accepted sockets over the
 * loops in turn; a session then reads a head, asks the handler to admit it, takes in the body,
 * sends the reply and waits again. Work that would block a loop goes to a separate thread pool and
 * comes back by a post to the session's executor. Sessions share the options, the connection
 * counts, the access log and a stop flag. On shutdown the flag is set first, then idle sessions
 * are cancelled, and the loops return once their last operation is done.
 */
#include "http_transport.h"

#include <sys/resource.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace KbLinkServe {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Stands in for path segments that LoggedPath leaves out of the access log.
constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026
// The room asked of the buffer for one read. It does not bound a request: a longer head or body is
// gathered over several reads.
constexpr std::size_t kReadSize = 16 * 1024;
// How long a closing connection's unread input is still taken in, so that the
// client reads the reply before the peer's reset could discard it.
constexpr std::chrono::seconds kLingerTime{1};

// Codes not listed still get a phrase, so the status line keeps its shape: 418 goes out as "418
// Status".
const char* Reason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 417: return "Expectation Failed";
        case 422: return "Unprocessable Content";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Status";
    }
}

// The Date header's value, made once a second at most by each thread.
const std::string& HttpDate() {
    // Both values are per thread, so no lock is needed. The returned reference stays valid, but
    // its text can change with the next call on the same thread.
    thread_local std::time_t made = 0;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != made) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        char buffer[64];
        text.assign(buffer, std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc));
        made = now;
    }
    return text;
}

// Names and values are copied as they stand, so they must hold no CR or LF, which would end a
// header line early.
void AppendHeaders(std::string& text, const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        text += name;
        text += ": ";
        text += value;
        text += "\r\n";
    }
}

// Builds the whole reply as one string, so that a single write sends head and body. The shared
// headers come first, then the reply's own; a name present in both is sent twice, since nothing
// merges them.
std::string ReplyText(const HttpReply& reply, bool withBody, bool keepAlive) {
    std::string text;
    text.reserve(256 + reply.body.size());
    text += "HTTP/1.1 ";
    text += std::to_string(reply.status);
    text += ' ';
    text += Reason(reply.status);
    text += "\r\n";
    if (reply.common) {
        AppendHeaders(text, *reply.common);
    }
    AppendHeaders(text, reply.headers);
    text += "Content-Length: ";
    // The length is that of the full body even when withBody is false: a HEAD request for a
    // 1200-byte page is told 1200 and gets no body bytes.
    text += std::to_string(reply.body.size());
    text += "\r\nDate: ";
    text += HttpDate();
    text += "\r\n";
    // In HTTP/1.1 a connection persists unless told otherwise, so only the closing case needs a
    // header.
    if (!keepAlive) {
        text += "Connection: close\r\n";
    }
    text += "\r\n";
    if (withBody) {
        text += reply.body;
    }
    return text;
}

// Keeps each logged field free of spaces and line breaks, so that one request is one line with
// fixed columns. A space becomes \x20, and a backslash becomes \x5C so that an escape cannot be
// confused with literal text.
std::string EscapedForLog(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        // Without the cast a byte of 0x80 or more could be negative where char is signed, and the
        // shift below would give a wrong index into the digits.
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7F && u != '\\') {
            escaped += c;
        } else {
            escaped += "\\x";
            escaped += digits[u >> 4];
            escaped += digits[u & 15];
        }
    }
    return escaped;
}

// Open connections, per client address and in all.
class ConnectionCount {
public:
    ConnectionCount(std::size_t perClient, std::size_t total) : perClient_(perClient), total_(total) {}

    // Takes a place for the client, or returns false when either cap is reached. Each success must
    // be matched by one Close, which the session's destructor makes. With a cap of 2 per client,
    // the third open connection from one address is refused.
    bool TryOpen(const std::string& client) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The lookup inserts a zero count for a new address. If the total cap then refuses it, the
        // entry is erased again, so that refused addresses do not pile up in the map.
        std::size_t& count = open_[client];
        if (count >= perClient_ || all_ >= total_) {
            if (count == 0) {
                open_.erase(client);
            }
            return false;
        }
        ++count;
        ++all_;
        return true;
    }

    void Close(const std::string& client) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = open_.find(client);
        // The entry goes with the client's last connection, so the map holds only addresses that
        // have one open.
        if (found != open_.end() && --found->second == 0) {
            open_.erase(found);
        }
        --all_;
    }

private:
    std::size_t perClient_;
    std::size_t total_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::size_t> open_;
    std::size_t all_ = 0;
};

// The access log's lines are written by a thread of their own, so that no
// request waits for the log's write (or for another thread's) on its way out.
// A log that cannot keep up holds back the requests once a megabyte waits.
class AccessLog {
public:
    explicit AccessLog(std::ostream& out) : out_(out), writer_([this] { WriteOut(); }) {}
    ~AccessLog() { Close(); }

    // Formats the line before taking the lock, so that threads hold each other up only for the
    // append. An empty method or path is logged as "-", which is how a request refused before its
    // head was understood appears. The time is cut to tenths, not rounded: 12345 microseconds give
    // 12.3ms.
    void Write(const std::string& method, const std::string& path, int status, std::size_t bytes,
               Clock::time_point start) {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        const std::string line = (method.empty() ? "-" : EscapedForLog(method)) + " " + LoggedPath(path) + " " +
                                 std::to_string(status) + " " + std::to_string(bytes) + " " +
                                 std::to_string(micros / 1000) + "." + std::to_string(micros % 1000 / 100) + "ms\n";
        std::unique_lock<std::mutex> lock(mutex_);
        // The size is tested before the line is added, so the text can pass the limit by one line.
        // The closed flag is part of the condition so that Close also releases a thread waiting
        // here.
        room_.wait(lock, [this] { return pending_.size() < kMostPending || closed_; });
        // The writer waits only for an empty log; while it writes, lines are
        // added without waking it.
        const bool wake = pending_.empty();
        pending_ += line;
        lock.unlock();
        if (wake) {
            ready_.notify_one();
        }
    }

    // Writes what is left and stops the writer.
    void Close() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // ServeHttp calls this and the destructor calls it again; the second call must not
            // join the thread twice.
            if (closed_) {
                return;
            }
            closed_ = true;
        }
        ready_.notify_one();
        room_.notify_all();
        writer_.join();
    }

private:
    static constexpr std::size_t kMostPending = 1 << 20;

    // The writer's loop. It returns only when the log is closed and nothing is pending, so lines
    // added before Close are still written.
    void WriteOut() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            ready_.wait(lock, [this] { return !pending_.empty() || closed_; });
            if (pending_.empty()) {
                return;
            }
            std::string batch;
            // Taking the whole text in one swap empties pending_ at once, so waiting requests can
            // go on while this batch is written without the lock. Up to about two megabytes can
            // therefore be held: one batch being written and one gathering.
            batch.swap(pending_);
            lock.unlock();
            room_.notify_all();
            out_ << batch << std::flush;
            lock.lock();
        }
    }

    std::ostream& out_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::string pending_;
    bool closed_ = false;
    // Must stay the last member: its thread starts during construction and at once uses the mutex,
    // the conditions and the text declared above.
    std::thread writer_;
};

// A common base without the stream type, so that plain and TLS sessions fit in one map and can be
// stopped in the same way.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    // Closes the connection if it waits for a request; one that is reading or
    // answering a request finishes it and closes then.
    virtual void StopIfIdle() = 0;
};

// What all sessions share: the options, the handler, the log and the counts.
struct Shared {
    // The slow pool gets half as many threads as the loops but at least two: 8 gives 4, and 1
    // gives 2.
    Shared(const TransportOptions& options, RequestHandler& handler, std::ostream& log)
        : options(options),
          handler(handler),
          log(log),
          connections(options.maxConnectionsPerClient, options.maxConnections),
          slowWork(std::max<std::size_t>(2, options.threads / 2)) {}

    // Held by reference, so the options passed in must outlive this object; ServeHttp keeps its
    // adjusted copy in the same scope.
    const TransportOptions& options;
    // One handler serves all loops: Admit and Handle run on the loops' threads and Refusal also on
    // the slow pool's, so it must bear calls from several threads at once.
    RequestHandler& handler;
    AccessLog log;
    ConnectionCount connections;
    // Set once by the signal handler and read by sessions on other threads. It is set before the
    // sessions are listed, so a session missing from that list finds the flag when it comes to
    // wait.
    std::atomic<bool> stopping{false};
    std::mutex sessionsMutex;
    // Weak pointers, so that being listed does not keep a finished session alive. sessionsMutex
    // guards the map.
    std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
    // Threads for what would hold up the loop: password hashes, reloads.
    net::thread_pool slowWork;
};

// One connection, from its start to its close. Each pending operation holds a shared pointer to
// the session, so it lives as long as something is outstanding and is destroyed when a handler
// starts nothing further. Its handlers run one at a time on the stream's strand, so its fields
// need no lock.
template <class Stream>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(Stream stream, Shared& shared, std::string client, bool tls)
        : stream_(std::move(stream)), shared_(shared), client_(std::move(client)), tls_(tls) {}

    // Takes sessionsMutex, so the last reference to a session must not be dropped by code that
    // holds that mutex. The connection's place is given back here, however the session ended.
    ~Session() override {
        {
            const std::lock_guard<std::mutex> lock(shared_.sessionsMutex);
            shared_.sessions.erase(this);
        }
        shared_.connections.Close(client_);
    }

    // Separate from the constructor because shared_from_this works only once a shared pointer owns
    // the session. The dispatch moves from the accepting thread to the session's own loop.
    void Start() {
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Run(); });
    }

    // Called from the signal handler's thread, so it posts to the strand before it looks at idle_.
    // If the next request's bytes are already in, the cancel comes too late and that request is
    // served; Write then sees the stop flag and closes.
    void StopIfIdle() override {
        net::post(stream_.get_executor(), [self = this->shared_from_this()] {
            if (self->idle_) {
                self->Lowest().cancel();
            }
        });
    }

private:
    // On the session's strand from here on.
    void Run() {
        {
            const std::lock_guard<std::mutex> lock(shared_.sessionsMutex);
            shared_.sessions.emplace(this, this->weak_from_this());
        }
        // The first request's deadline runs from the connection's start, its
        // TLS handshake included.
        Lowest().expires_after(shared_.options.headerTimeout);
        start_ = Clock::now();
        // A plain connection has no handshake to make. The test is made at compile time, since
        // tcp_stream has no async_handshake.
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            WaitForRequest();
        } else {
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code error) {
                                        if (error) {
                                            return self->Close();
                                        }
                                        self->WaitForRequest();
                                    });
        }
    }

    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

    std::string_view Buffered() const {
        const auto data = buffer_.data();
        return {static_cast<const char*>(data.data()), data.size()};
    }

    // A kept connection waits for the first byte of its next request; the
    // request's own deadline starts then.
    void WaitForRequest() {
        // Both are cleared before anything is read, so that a refusal of the next head is not
        // logged under the previous request's method and path.
        scan_ = HeadScan{};
        request_ = HttpRequest{};
        // Bytes left over from the last read are the start of a request the client sent without
        // waiting for the reply. They are served at once, as a socket read might wait for data
        // that has already come.
        if (buffer_.size() > 0) {
            return StartRequest();
        }
        if (shared_.stopping.load()) {
            return Close();
        }
        // Only between requests. A first request keeps the deadline set in Run, so a slow
        // handshake does not gain it extra time.
        if (served_ > 0) {
            Lowest().expires_after(shared_.options.idleTimeout);
        }
        // Set only while this read is pending, which is what StopIfIdle relies on to know that
        // cancelling loses no request.
        idle_ = true;
        stream_.async_read_some(buffer_.prepare(kReadSize),
                                [self = this->shared_from_this()](beast::error_code error, std::size_t bytes) {
                                    self->idle_ = false;
                                    self->buffer_.commit(bytes);
                                    if (error) {
                                        return self->Close();
                                    }
                                    self->StartRequest();
                                });
    }

    void StartRequest() {
        // For a later request the deadline and the logged time begin at its first byte, leaving
        // out the idle wait. The first request keeps the start set in Run.
        if (served_ > 0) {
            Lowest().expires_after(shared_.options.headerTimeout);
            start_ = Clock::now();
        }
        ReadHead();
    }

    // Scans what is buffered and reads more until the head is complete or refused. The deadline is
    // not renewed between reads, so a client sending one byte at a time still has to finish the
    // head within headerTimeout.
    void ReadHead() {
        ScanHead(Buffered(), shared_.options.limits, scan_);
        if (scan_.state == HeadScan::State::Refused) {
            return Refuse(scan_.refusal);
        }
        if (scan_.state == HeadScan::State::Complete) {
            return OnHead();
        }
        stream_.async_read_some(buffer_.prepare(kReadSize),
                                [self = this->shared_from_this()](beast::error_code error, std::size_t bytes) {
                                    self->buffer_.commit(bytes);
                                    if (error) {
                                        // A request cut short by its deadline is logged; a
                                        // connection the client closed between requests is not.
                                        if (error == beast::error::timeout) {
                                            self->shared_.log.Write("", "", 408, 0, self->start_);
                                        }
                                        return self->Close();
                                    }
                                    self->ReadHead();
                                });
    }

    // Fills the request from the scanned head and asks the handler for admission before any of the
    // body is read, so a refused upload costs no body buffer. Admission comes back as a slow
    // decision to run elsewhere, a finished reply, or an admitted request.
    void OnHead() {
        const RequestHead& head = scan_.head;
        request_.method = head.method;
        const std::optional<RequestTarget> target = SplitTarget(head.target);
        if (!target) {
            return Refuse(400);
        }
        request_.path = target->path;
        request_.query = target->query;
        // Only the headers are moved out; OnDecision and ReadBody still read the head's size,
        // length and flags from scan_.
        request_.headers = std::move(scan_.head.headers);
        // When the target names an authority itself, it takes the place of the Host header's
        // value, so the handler sees one host. No Host header is added if there was none.
        if (!target->authority.empty()) {
            for (auto& [name, value] : request_.headers) {
                if (name == "host") {
                    value = target->authority;
                }
            }
        }
        request_.peerAddress = client_;
        request_.tls = tls_;
        keepAlive_ = head.keepAlive;
        Admission admission;
        // An exception must not leave the handler call: it would pass out of the loop's run and
        // end the thread. It becomes a 500 instead.
        try {
            admission = shared_.handler.Admit(request_);
        } catch (const std::exception&) {
            admission = shared_.handler.Refusal(500);
        }
        // The decision is computed on the slow pool while this loop serves its other connections,
        // then posted back, so that OnDecision runs on the strand again. During that time the
        // stream has no operation pending, so without the work guard a stopping loop could return
        // before the decision arrived.
        if (SlowDecision* slow = std::get_if<SlowDecision>(&admission)) {
            // The session's context is kept running until the decision is back.
            auto resume = [self = this->shared_from_this(), run = std::move(*slow),
                           keep = net::make_work_guard(stream_.get_executor())]() mutable {
                Decision decision;
                try {
                    decision = run();
                } catch (const std::exception&) {
                    decision = self->shared_.handler.Refusal(500);
                }
                net::post(self->stream_.get_executor(),
                          [self, decision = std::move(decision)]() mutable { self->OnDecision(std::move(decision)); });
            };
            return net::post(shared_.slowWork, std::move(resume));
        }
        if (HttpReply* reply = std::get_if<HttpReply>(&admission)) {
            return OnDecision(std::move(*reply));
        }
        OnDecision(std::move(std::get<std::unique_ptr<AdmittedRequest>>(admission)));
    }

    // The handler's answer, from either path: a reply is sent without reading the body, and an
    // admitted request goes on to its body or straight to Answer.
    void OnDecision(Decision decision) {
        const RequestHead& head = scan_.head;
        const bool hasBody = head.chunked || head.contentLength > 0;
        if (HttpReply* reply = std::get_if<HttpReply>(&decision)) {
            // Drops what the scan skipped and the head itself, so that the buffer starts with what
            // follows. With 2 bytes skipped and a head of 100, 102 are consumed.
            buffer_.consume(scan_.skipped + head.size);
            // A body left unread cannot be told from the next request.
            if (hasBody) {
                keepAlive_ = false;
            }
            return Write(std::move(*reply));
        }
        // Kept in a member because the body may take several reads before Answer uses it.
        admitted_ = std::move(std::get<std::unique_ptr<AdmittedRequest>>(decision));
        if (!hasBody) {
            buffer_.consume(scan_.skipped + head.size);
            return Answer();
        }
        ReadBody();
    }

    // Hands the scanned head to a Beast parser, which then takes care of the body's framing,
    // chunked or by length. A parser serves one message only, so a new one is made for each body.
    void ReadBody() {
        const RequestHead& head = scan_.head;
        parser_.emplace();
        // The head has already passed the scan's limits, so the parser's own limit is set just
        // above its size and does not refuse it a second time.
        parser_->header_limit(static_cast<std::uint32_t>(head.size + 1));
        parser_->body_limit(shared_.options.limits.body);
        beast::error_code error;
        parser_->put(net::buffer(Buffered().data() + scan_.skipped, head.size), error);
        // The head must leave the buffer once the parser has it; otherwise the body read would
        // take the same bytes as body.
        buffer_.consume(scan_.skipped + head.size);
        if (error || !parser_->is_header_done()) {
            return Refuse(400);
        }
        Lowest().expires_after(shared_.options.bodyTimeout);
        // The interim reply is sent only if no body byte has arrived, since a client already
        // sending is not waiting for it. It comes after admission, so a refused client gets the
        // final status instead.
        if (head.expectContinue && buffer_.size() == 0) {
            // A member and not a local, because the asynchronous write reads the text after this
            // function has returned.
            continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
            return net::async_write(stream_, net::buffer(continue_),
                                    [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                                        if (error) {
                                            return self->Close();
                                        }
                                        self->ReadBodyBytes();
                                    });
        }
        ReadBodyBytes();
    }

    // Reads to the end of the message. Bytes beyond it stay in the buffer, where WaitForRequest
    // finds them as the next request. A body over the limit gets 413 and a malformed one 400,
    // while a timeout is logged as 408 and closed without a reply.
    void ReadBodyBytes() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                             if (error == http::error::body_limit) {
                                 return self->Refuse(413);
                             }
                             if (error == beast::error::timeout) {
                                 self->shared_.log.Write(self->request_.method, self->request_.path, 408, 0,
                                                         self->start_);
                                 return self->Close();
                             }
                             if (error) {
                                 return error == http::error::end_of_stream || error == net::error::eof
                                            ? self->Close()
                                            : self->Refuse(400);
                             }
                             self->request_.body = self->parser_->release().body();
                             self->parser_.reset();
                             self->Answer();
                         });
    }

    // Runs the handler on the loop's own thread, so the other connections of that loop wait until
    // Handle returns.
    void Answer() {
        HttpReply reply;
        try {
            reply = admitted_->Handle(request_);
        } catch (const std::exception&) {
            reply = shared_.handler.Refusal(500);
        }
        // Released before the write, so that what the admitted request holds is not kept for as
        // long as a slow client takes to read the reply.
        admitted_.reset();
        Write(std::move(reply));
    }

    // A request the transport refuses by itself: the connection closes after
    // the reply, since where the next request would begin is not known.
    void Refuse(int status) {
        keepAlive_ = false;
        Write(shared_.handler.Refusal(status));
    }

    // Each reply of a session goes out through here. Once the server is stopping, the reply
    // announces the close, so the client does not send another request on this connection.
    void Write(HttpReply reply) {
        if (shared_.stopping.load()) {
            keepAlive_ = false;
        }
        const bool head = request_.method == "HEAD";
        status_ = reply.status;
        bodyBytes_ = head ? 0 : reply.body.size();
        // Kept in a member until the write completes, as the operation refers to this memory and
        // does not copy it.
        out_ = ReplyText(reply, !head, keepAlive_);
        Lowest().expires_after(shared_.options.writeTimeout);
        net::async_write(stream_, net::buffer(out_),
                         [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                             // Logged once the write has ended, even if it failed, so the time
                             // includes sending. The byte count is the body's length, without the
                             // headers, and 0 for HEAD.
                             self->shared_.log.Write(self->request_.method, self->request_.path, self->status_,
                                                     self->bodyBytes_, self->start_);
                             self->out_.clear();
                             ++self->served_;
                             if (error || !self->keepAlive_) {
                                 return self->Close();
                             }
                             self->WaitForRequest();
                         });
    }

    // Ends the connection in two steps: first the sending side, then the socket. Over TLS the
    // shutdown exchange takes the place of the draining, and the linger time bounds the wait for
    // the client's part.
    void Close() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            // The reply is on its way; what the client still sends is read and
            // dropped for a moment, so that a reset does not overtake it.
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            // Set once, before the first read, so that the second covers the whole draining: a
            // client that keeps sending cannot prolong it.
            stream_.expires_after(kLingerTime);
            Drain();
        } else {
            Lowest().expires_after(kLingerTime);
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::error_code ignored;
                self->Lowest().socket().close(ignored);
            });
        }
    }

    void Drain() {
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(kReadSize),
                                [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                                    if (error) {
                                        beast::error_code ignored;
                                        self->Lowest().socket().close(ignored);
                                        return;
                                    }
                                    self->Drain();
                                });
    }

    Stream stream_;
    Shared& shared_;
    const std::string client_;
    const bool tls_;
    // Holds bytes read but not yet used. It outlives a single request, because a read may bring in
    // the start of the next one.
    beast::flat_buffer buffer_;
    HeadScan scan_;
    HttpRequest request_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::unique_ptr<AdmittedRequest> admitted_;
    std::string out_;
    std::string continue_;
    Clock::time_point start_;
    int status_ = 0;
    std::size_t bodyBytes_ = 0;
    // Replies written so far. Zero marks the first request, whose deadline and start time come
    // from Run.
    std::size_t served_ = 0;
    bool keepAlive_ = true;
    bool idle_ = false;
};

// The descriptors a process may hold: the soft limit is raised to the hard
// one, since every connection costs one.
std::size_t RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

// TLS 1.2 and 1.3 only; in 1.2 only ECDHE key exchange with AES-GCM or
// ChaCha20-Poly1305, which leaves out static RSA and CBC.
bool MakeTlsContext(ssl::context& context, const TransportOptions& options) {
    SSL_CTX* native = context.native_handle();
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // These OpenSSL calls return 1 on success. The cipher list governs TLS 1.2 alone; the suites
    // of TLS 1.3 are set by a separate call and keep the library's defaults here.
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(native,
                                "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") != 1 ||
        SSL_CTX_set1_groups_list(native, "X25519:prime256v1:secp384r1") != 1) {
        return false;
    }
    beast::error_code error;
    context.use_certificate_chain_file(options.tlsCert, error);
    // The key is read only if the certificate loaded, so the first error is kept. The check at the
    // end confirms that the two belong together.
    if (!error) {
        context.use_private_key_file(options.tlsKey, ssl::context::pem, error);
    }
    return !error && SSL_CTX_check_private_key(native) == 1;
}

// Tries the host as a literal address first, which needs no name lookup, and otherwise resolves it
// and takes the first result only. The port is narrowed to 16 bits, so it must already lie between
// 0 and 65535.
std::optional<tcp::endpoint> ListenEndpoint(net::io_context& context, const TransportOptions& options) {
    beast::error_code error;
    const net::ip::address address = net::ip::make_address(options.host, error);
    if (!error) {
        return tcp::endpoint(address, static_cast<unsigned short>(options.port));
    }
    tcp::resolver resolver(context);
    const auto results = resolver.resolve(options.host, std::to_string(options.port), error);
    if (error || results.empty()) {
        return std::nullopt;
    }
    return results.begin()->endpoint();
}

// One io_context per thread, each run by its thread alone: a connection stays
// on the context it was accepted onto, and the threads share no event queue.
class Listener {
public:
    // A null tls means plain HTTP. The acceptor and the retry timer both live on the first
    // context, so Accept, Open and Stop share one thread and need no lock. Their handlers hold
    // this object's bare address, so it must outlive the loops' run.
    Listener(std::vector<std::unique_ptr<net::io_context>>& contexts, Shared& shared, ssl::context* tls)
        : contexts_(contexts), shared_(shared), tls_(tls), acceptor_(*contexts[0]), retry_(*contexts[0]) {}

    // Binds exclusively: SO_REUSEADDR lets a restart bind past connections in
    // TIME_WAIT, but without SO_REUSEPORT a second listener on the same port
    // is refused, so two configurations never answer side by side.
    bool Listen(const tcp::endpoint& endpoint, std::string& fault) {
        // Each step runs only if those before it succeeded, so the message given back is that of
        // the first failure.
        beast::error_code error;
        acceptor_.open(endpoint.protocol(), error);
        if (!error) {
            acceptor_.set_option(net::socket_base::reuse_address(true), error);
        }
        if (!error) {
            acceptor_.bind(endpoint, error);
        }
        if (!error) {
            acceptor_.listen(net::socket_base::max_listen_connections, error);
        }
        fault = error.message();
        return !error;
    }

    // Asks the socket and not the options: with port 0 the system picks one, and this returns the
    // one picked. Valid only after Listen has succeeded.
    int Port() const { return acceptor_.local_endpoint().port(); }

    void Accept() {
        // Takes the contexts in turn: with three, connections go to 0, 1, 2 and then 0 again. The
        // strand made on that context becomes the socket's executor, which keeps the session
        // there.
        net::io_context& next = *contexts_[accepted_++ % contexts_.size()];
        acceptor_.async_accept(net::make_strand(next), [this](beast::error_code error, tcp::socket socket) {
            // The second test catches an accept that had succeeded but was still queued when Stop
            // closed the acceptor; its socket is closed as it goes out of scope.
            if (error == net::error::operation_aborted || !acceptor_.is_open()) {
                return;
            }
            if (error) {
                // Out of descriptors, most likely: try again in a moment rather
                // than spin on the same failure.
                retry_.expires_after(std::chrono::milliseconds(50));
                retry_.async_wait([this](beast::error_code waited) {
                    if (!waited) {
                        Accept();
                    }
                });
                return;
            }
            Open(std::move(socket));
            Accept();
        });
    }

    void Stop() {
        beast::error_code ignored;
        acceptor_.close(ignored);
        retry_.cancel();
    }

private:
    // Sets up a session for an accepted socket, or refuses it at the caps. The client is counted
    // by address without the port, so connections from one host add up.
    void Open(tcp::socket socket) {
        beast::error_code error;
        const tcp::endpoint peer = socket.remote_endpoint(error);
        // The peer can be gone before it is looked at. The socket then closes on return, and no
        // place has been taken yet.
        if (error) {
            return;
        }
        socket.set_option(tcp::no_delay(true), error);
        std::string client = peer.address().to_string();
        if (!shared_.connections.TryOpen(client)) {
            return RefuseConnection(std::move(socket));
        }
        if (tls_ == nullptr) {
            std::make_shared<Session<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), shared_,
                                                         std::move(client), false)
                ->Start();
        } else {
            using TlsStream = beast::ssl_stream<beast::tcp_stream>;
            std::make_shared<Session<TlsStream>>(TlsStream(beast::tcp_stream(std::move(socket)), *tls_), shared_,
                                                 std::move(client), true)
                ->Start();
        }
    }

    // Beyond the caps a connection gets a 503 in one write that does not wait,
    // and is closed; it holds nothing.
    void RefuseConnection(tcp::socket socket) {
        const Clock::time_point start = Clock::now();
        // A TLS client could not read a plain reply, and a handshake would cost the work the cap
        // is meant to spare, so it is closed without one.
        if (tls_ == nullptr) {
            const std::string reply = ReplyText(shared_.handler.Refusal(503), true, false);
            beast::error_code error;
            // This runs on the accepting thread, where a blocking write to a slow client would
            // hold up all new connections. What does not fit in the socket's buffer is dropped.
            socket.non_blocking(true, error);
            socket.write_some(net::buffer(reply), error);
            socket.shutdown(tcp::socket::shutdown_send, error);
        }
        shared_.log.Write("", "", 503, 0, start);
        beast::error_code ignored;
        socket.close(ignored);
    }

    std::vector<std::unique_ptr<net::io_context>>& contexts_;
    std::size_t accepted_ = 0;
    Shared& shared_;
    ssl::context* tls_;
    tcp::acceptor acceptor_;
    net::steady_timer retry_;
};

}  // namespace

// Shortens and escapes a path for the log. What follows "/errorcode/" is replaced by an ellipsis,
// and so is a segment of more than 64 characters; the others are kept, so "/a b/c" becomes
// "/a\x20b/c".
std::string LoggedPath(const std::string& path) {
    if (path.empty()) {
        return "-";
    }
    if (path.rfind("/errorcode/", 0) == 0 && path.size() > 11) {
        return std::string("/errorcode/") + kEllipsis;
    }
    std::string logged;
    for (std::size_t start = 0; start < path.size();) {
        // The search starts one past the segment's own slash, so each segment carries its leading
        // slash; that is why the limit below is 65. After the last slash find gives npos, which
        // min turns into the path's end.
        const std::size_t end = std::min(path.find('/', start + 1), path.size());
        const std::string_view segment = std::string_view(path).substr(start, end - start);
        logged += segment.size() > 65 ? "/" + std::string(kEllipsis) : EscapedForLog(segment);
        start = end;
    }
    return logged;
}

// Runs the server on the calling thread and on threads of its own until SIGINT or SIGTERM. Returns
// 1 if TLS, the address or the listening fails, before any connection is taken, and 0 after an
// orderly stop.
int ServeHttp(const TransportOptions& options, RequestHandler& handler, const TransportEvents& events,
              std::ostream& log) {
    TransportOptions limited = options;
    // Some descriptors stay for the listener, the log and the files a reload reads.
    const std::size_t descriptors = RaiseDescriptorLimit();
    // A limit of 1024 leaves 960 for connections. At 128 or below half is kept back instead, so
    // that a limit of 100 still gives 50 and a very small one cannot wrap below zero.
    limited.maxConnections = std::min(options.maxConnections, descriptors > 128 ? descriptors - 64 : descriptors / 2);
    const std::size_t threads = std::max<std::size_t>(1, options.threads);

    // Declared before the listener, the signal set and the sessions' shared state, so that the
    // contexts are destroyed after the objects that refer to them.
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    for (std::size_t i = 0; i < threads; ++i) {
        contexts.push_back(std::make_unique<net::io_context>(1));
        // Without a guard, run would return at once on a loop that has no connection yet.
        keepRunning.push_back(net::make_work_guard(*contexts.back()));
    }
    net::io_context& context = *contexts[0];
    std::optional<ssl::context> tls;
    if (!options.tlsCert.empty()) {
        tls.emplace(ssl::context::tls_server);
        if (!MakeTlsContext(*tls, options)) {
            log << "kblink serve: the TLS certificate or key cannot be loaded\n";
            return 1;
        }
    }
    const std::optional<tcp::endpoint> endpoint = ListenEndpoint(context, options);
    const std::string named = options.host + ":" + std::to_string(options.port);
    if (!endpoint) {
        log << "kblink serve: cannot listen on " << named << ": the address cannot be resolved\n";
        return 1;
    }
    Shared shared(limited, handler, log);
    Listener listener(contexts, shared, tls ? &*tls : nullptr);
    std::string fault;
    if (!listener.Listen(*endpoint, fault)) {
        log << "kblink serve: cannot listen on " << named << ": " << fault << "\n";
        return 1;
    }
    const std::string host = endpoint->address().is_v6() ? "[" + options.host + "]" : options.host;
    // The stream is written directly here and after the log's Close, when the access log's writer
    // has nothing to write, so the two do not mix their output.
    log << "kblink serve: listening on " << (tls ? "https" : "http") << "://" << host << ":" << listener.Port()
        << std::endl;

    // A client that closes its connection early must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    net::signal_set signals(context, SIGINT, SIGTERM, SIGHUP);
    // A named function object, so that the handler can arm the wait again: each async_wait
    // delivers one signal only.
    std::function<void()> waitForSignal;
    waitForSignal = [&] {
        signals.async_wait([&](beast::error_code error, int signal) {
            if (error) {
                return;
            }
            if (signal == SIGHUP) {
                if (events.reload) {
                    // Reloading goes to the slow pool, so the first loop keeps accepting
                    // meanwhile. The pool has at least two threads, so reloads from two quick
                    // signals can overlap.
                    net::post(shared.slowWork, events.reload);
                }
                return waitForSignal();
            }
            // Stop: no new connections; those waiting for a request close, the
            // others finish theirs. The signals stay caught (and unanswered), so
            // that a second one cannot cut the finish short.
            shared.stopping.store(true);
            listener.Stop();
            // Declared outside the locked block on purpose. If one of these turns out to be a
            // session's last reference, its destructor takes sessionsMutex, and dropping it under
            // the lock would block this thread on itself.
            std::vector<std::shared_ptr<SessionBase>> open;
            {
                const std::lock_guard<std::mutex> lock(shared.sessionsMutex);
                for (const auto& [session, weak] : shared.sessions) {
                    if (std::shared_ptr<SessionBase> strong = weak.lock()) {
                        open.push_back(std::move(strong));
                    }
                }
            }
            for (const std::shared_ptr<SessionBase>& session : open) {
                session->StopIfIdle();
            }
            signals.cancel();
            // From here a loop returns as soon as its last session is done, which lets the joins
            // below finish.
            keepRunning.clear();
        });
    };
    waitForSignal();
    listener.Accept();

    // The calling thread runs context 0 itself, so one thread fewer is started than there are
    // contexts.
    std::vector<std::thread> runners;
    for (std::size_t i = 1; i < threads; ++i) {
        runners.emplace_back([&contexts, i] { contexts[i]->run(); });
    }
    context.run();
    for (std::thread& runner : runners) {
        runner.join();
    }
    // The order matters: the loops have ended, then a reload still running is waited for, and then
    // the log is closed with the last requests' lines in it.
    shared.slowWork.join();
    shared.log.Close();
    log << "kblink serve: stopped" << std::endl;
    return 0;
}

}  // namespace KbLinkServe
