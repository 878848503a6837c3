// A bounded load run against a running kblink serve: CONNECTIONS kept-alive
// connections send REQUESTS GET /errorcode/<token> in all, cycling through the
// tokens given, and the run reports throughput and the 50th and 99th
// percentile latency. Any reply that is not the expected status is an error,
// and the exit status is 1 if there was one.
//
// usage: kblink_serve_load HOST PORT TOKEN_FILE [CONNECTIONS [REQUESTS [STATUS]]]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
    std::vector<double> latencies;  // microseconds
    std::size_t errors = 0;
};

void Run(const std::string& host, int port, const std::vector<std::string>& paths, std::atomic<std::size_t>& next,
         std::size_t total, int status, Worker& worker) {
    httplib::Client client(host, port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    for (std::size_t i; (i = next.fetch_add(1)) < total;) {
        const auto start = Clock::now();
        const httplib::Result result = client.Get(paths[i % paths.size()].c_str());
        const auto end = Clock::now();
        if (!result || result->status != status) {
            ++worker.errors;
        }
        worker.latencies.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
}

double Percentile(const std::vector<double>& sorted, double p) {
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: kblink_serve_load HOST PORT TOKEN_FILE [CONNECTIONS [REQUESTS [STATUS]]]\n";
        return 2;
    }
    const std::string host = argv[1];
    const int port = std::stoi(argv[2]);
    const std::size_t connections = argc > 4 ? std::stoul(argv[4]) : 16;
    const std::size_t total = argc > 5 ? std::stoul(argv[5]) : 20000;
    const int status = argc > 6 ? std::stoi(argv[6]) : 302;
    std::vector<std::string> paths;
    std::ifstream tokens(argv[3]);
    for (std::string token; std::getline(tokens, token);) {
        if (!token.empty()) {
            paths.push_back("/errorcode/" + token);
        }
    }
    if (paths.empty()) {
        std::cerr << "kblink_serve_load: no token in " << argv[3] << "\n";
        return 2;
    }

    std::atomic<std::size_t> next{0};
    std::vector<Worker> workers(connections);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (Worker& worker : workers) {
        threads.emplace_back(Run, host, port, std::cref(paths), std::ref(next), total, status, std::ref(worker));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> latencies;
    std::size_t errors = 0;
    for (const Worker& worker : workers) {
        latencies.insert(latencies.end(), worker.latencies.begin(), worker.latencies.end());
        errors += worker.errors;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("%zu requests on %zu connections in %.2f s: %.0f requests/s\n", latencies.size(), connections,
                seconds, latencies.size() / seconds);
    std::printf("latency p50 %.0f us, p99 %.0f us, max %.0f us\n", Percentile(latencies, 0.50),
                Percentile(latencies, 0.99), latencies.empty() ? 0.0 : latencies.back());
    std::printf("errors %zu\n", errors);
    return errors == 0 ? 0 : 1;
}
