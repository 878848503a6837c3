// A bounded load run against a running HTTP server (kblink serve, or nginx
// beside it): CONNECTIONS kept-alive connections send REQUESTS
// GET /errorcode/<token> in all, cycling through the tokens given, one request
// at a time on each, and the run reports throughput and the 50th and 99th
// percentile latency. The client runs on an event loop of THREADS threads, so
// that its own scheduling adds as little as it can to the latency it measures.
// Any reply that is not the expected status is an error, and the exit status
// is 1 if there was one.
//
// usage: kblink_serve_load HOST PORT TOKEN_FILE [CONNECTIONS [REQUESTS [STATUS [THREADS]]]]
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Totals {
    std::vector<double> latencies;  // microseconds
    std::size_t errors = 0;
};

struct Run {
    std::string host;
    std::vector<std::string> paths;
    std::atomic<std::size_t> next{0};
    std::size_t total = 0;
    int status = 302;
};

// One kept-alive connection: a request, its whole reply, the next request.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(net::io_context& context, Run& run, Totals& totals) : socket_(context), run_(run), totals_(totals) {}

    void Start(const tcp::resolver::results_type& endpoints) {
        net::async_connect(socket_, endpoints, [self = shared_from_this()](boost::system::error_code error, auto) {
            if (error) {
                ++self->totals_.errors;
                return;
            }
            self->socket_.set_option(tcp::no_delay(true));
            self->Send();
        });
    }

private:
    void Send() {
        const std::size_t i = run_.next.fetch_add(1);
        if (i >= run_.total) {
            boost::system::error_code ignored;
            socket_.close(ignored);
            return;
        }
        request_ = "GET " + run_.paths[i % run_.paths.size()] + " HTTP/1.1\r\nHost: " + run_.host + "\r\n\r\n";
        start_ = Clock::now();
        net::async_write(socket_, net::buffer(request_), [self = shared_from_this()](boost::system::error_code error,
                                                                                    std::size_t) {
            if (error) {
                ++self->totals_.errors;
                return;
            }
            self->Read();
        });
    }

    void Read() {
        if (Complete()) {
            return Send();
        }
        const std::size_t have = buffer_.size();
        buffer_.resize(have + 16384);
        socket_.async_read_some(net::buffer(&buffer_[have], 16384),
                                [self = shared_from_this(), have](boost::system::error_code error, std::size_t n) {
                                    self->buffer_.resize(have + n);
                                    if (error) {
                                        ++self->totals_.errors;
                                        return;
                                    }
                                    self->Read();
                                });
    }

    // Whether the buffer holds the whole reply; if so it is counted and taken out.
    bool Complete() {
        const std::size_t end = buffer_.find("\r\n\r\n");
        if (end == std::string::npos) {
            return false;
        }
        const std::size_t at = buffer_.find("\r\nContent-Length: ");
        const std::size_t length = at != std::string::npos && at < end ? std::stoul(buffer_.substr(at + 18)) : 0;
        if (buffer_.size() < end + 4 + length) {
            return false;
        }
        totals_.latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start_).count());
        if (buffer_.compare(0, 9, "HTTP/1.1 ") != 0 || std::atoi(buffer_.c_str() + 9) != run_.status) {
            ++totals_.errors;
        }
        buffer_.erase(0, end + 4 + length);
        return true;
    }

    tcp::socket socket_;
    Run& run_;
    Totals& totals_;
    std::string request_;
    std::string buffer_;
    Clock::time_point start_;
};

double Percentile(const std::vector<double>& sorted, double p) {
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: kblink_serve_load HOST PORT TOKEN_FILE [CONNECTIONS [REQUESTS [STATUS [THREADS]]]]\n";
        return 2;
    }
    Run run;
    run.host = argv[1];
    const std::string port = argv[2];
    const std::size_t connections = argc > 4 ? std::stoul(argv[4]) : 16;
    run.total = argc > 5 ? std::stoul(argv[5]) : 20000;
    run.status = argc > 6 ? std::stoi(argv[6]) : 302;
    const std::size_t threads =
        std::max<std::size_t>(1, std::min<std::size_t>(connections, argc > 7 ? std::stoul(argv[7]) : 1));
    std::ifstream tokens(argv[3]);
    for (std::string token; std::getline(tokens, token);) {
        if (!token.empty()) {
            run.paths.push_back("/errorcode/" + token);
        }
    }
    if (run.paths.empty()) {
        std::cerr << "kblink_serve_load: no token in " << argv[3] << "\n";
        return 2;
    }

    // Each thread its own event loop and its share of the connections.
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<Totals> totals(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        contexts.push_back(std::make_unique<net::io_context>(1));
    }
    tcp::resolver resolver(*contexts[0]);
    const tcp::resolver::results_type endpoints = resolver.resolve(run.host, port);
    const auto start = Clock::now();
    for (std::size_t c = 0; c < connections; ++c) {
        std::make_shared<Connection>(*contexts[c % threads], run, totals[c % threads])->Start(endpoints);
    }
    std::vector<std::thread> runners;
    for (std::size_t t = 0; t < threads; ++t) {
        runners.emplace_back([&contexts, t] { contexts[t]->run(); });
    }
    for (std::thread& runner : runners) {
        runner.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> latencies;
    std::size_t errors = 0;
    for (const Totals& part : totals) {
        latencies.insert(latencies.end(), part.latencies.begin(), part.latencies.end());
        errors += part.errors;
    }
    std::sort(latencies.begin(), latencies.end());
    errors += run.total - std::min(run.total, latencies.size());
    std::printf("%zu requests on %zu connections in %.2f s: %.0f requests/s\n", latencies.size(), connections,
                seconds, latencies.size() / seconds);
    std::printf("latency p50 %.0f us, p99 %.0f us, max %.0f us\n", Percentile(latencies, 0.50),
                Percentile(latencies, 0.99), latencies.empty() ? 0.0 : latencies.back());
    std::printf("errors %zu\n", errors);
    return errors == 0 ? 0 : 1;
}
