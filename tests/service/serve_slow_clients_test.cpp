// One client holds 1,000 idle connections and 200 that send a header byte a
// second, while another makes 1,000 ordinary requests: the ordinary ones are
// all answered, promptly; the slow ones are held by the event loop, not by
// threads, and each is closed at its deadline.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service_process.h"

namespace KbLinkServeTest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kIdle = 1000;
constexpr int kTrickling = 200;
constexpr int kOrdinary = 1000;
constexpr auto kHeaderTimeout = 5s;

bool IsClosed(int socket) {
    char byte;
    const ssize_t n = recv(socket, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

TEST(ServeSlowClients, OrdinaryRequestsAreAnsweredAndSlowOnesClosedAtTheirDeadline) {
    // Both ends of 1,200 connections live in this test's process and the service.
    if (!RaiseDescriptorLimit(2 * (kIdle + kTrickling) + 256)) {
        GTEST_SKIP() << "the descriptor limit is too low for 1,200 connections";
    }
    ServiceProcess service({"--max-connections-per-client", "2000", "--threads", "2", "--header-timeout", "5"});
    ASSERT_TRUE(service.started()) << service.Log();
    const int port = service.port();

    const Clock::time_point opened = Clock::now();
    std::vector<int> slow;
    for (int i = 0; i < kIdle + kTrickling; ++i) {
        const int socket = Connect(port, "127.0.0.1", 1s);
        ASSERT_GE(socket, 0) << i;
        slow.push_back(socket);
    }
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        const std::string head = "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(60, 'a');
        for (std::size_t byte = 0; !done.load() && byte < head.size(); ++byte) {
            for (int i = kIdle; i < kIdle + kTrickling; ++i) {
                send(slow[i], &head[byte], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            for (int wait = 0; wait < 10 && !done.load(); ++wait) {
                std::this_thread::sleep_for(100ms);
            }
        }
    });

    // The service holds every slow connection, with far fewer threads.
    std::size_t descriptors = 0;
    for (int attempt = 0; attempt < 100 && descriptors < kIdle + kTrickling; ++attempt) {
        descriptors = OpenDescriptors(service.pid());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(descriptors, static_cast<std::size_t>(kIdle + kTrickling));
    EXPECT_LT(ThreadCount(service.pid()), 64u);

    std::vector<double> millis;
    std::size_t answered = 0;
    for (int i = 0; i < kOrdinary; ++i) {
        const Clock::time_point start = Clock::now();
        const std::string reply =
            RawExchange(port, "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.2");
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        answered += reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(answered, static_cast<std::size_t>(kOrdinary));
    std::sort(millis.begin(), millis.end());
    const double p99 = millis[millis.size() * 99 / 100];
    EXPECT_LT(p99, 100.0) << "p99 " << p99 << " ms, max " << millis.back() << " ms";
    RecordProperty("ordinary_p99_ms", std::to_string(p99));

    // None closed well before the deadline (if the ordinary run left time to
    // see it), every one soon after.
    if (Clock::now() < opened + kHeaderTimeout - 1s) {
        const std::size_t early = std::count_if(slow.begin(), slow.end(), IsClosed);
        EXPECT_EQ(early, 0u);
    }
    std::size_t closed = 0;
    while (Clock::now() < opened + kHeaderTimeout + 5s) {
        closed = std::count_if(slow.begin(), slow.end(), IsClosed);
        if (closed == slow.size()) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    done.store(true);
    trickler.join();
    EXPECT_EQ(closed, slow.size());
    for (const int socket : slow) {
        close(socket);
    }
}

}  // namespace
}  // namespace KbLinkServeTest
