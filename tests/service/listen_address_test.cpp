// The listen address of kblink serve: its form, and whether it is reachable
// from this machine only, which decides whether support passwords may travel
// without TLS.
#include <gtest/gtest.h>

#include <map>

#include "listen_address.h"

namespace KbLinkServe {
namespace {

TEST(ListenAddress, Forms) {
    struct Case {
        const char* text;
        std::optional<ListenAddress> parsed;
    };
    const Case cases[] = {
        {"127.0.0.1:8080", ListenAddress{"127.0.0.1", 8080}},
        {"localhost:0", ListenAddress{"localhost", 0}},
        {"kb.example.com:65535", ListenAddress{"kb.example.com", 65535}},
        {"[::1]:8443", ListenAddress{"::1", 8443}},
        {"[::ffff:127.0.0.1]:1", ListenAddress{"::ffff:127.0.0.1", 1}},
        {"[::]:80", ListenAddress{"::", 80}},
        {"::1:8080", std::nullopt},  // without brackets the port cannot be told from the address
        {"[::1]", std::nullopt},
        {"[localhost]:80", std::nullopt},
        {"[::1:80", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {":8080", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:123456", std::nullopt},
        {"127.0.0.1:-1", std::nullopt},
        {"127.0.0.1:80a", std::nullopt},
        {"127.0.0.1: 80", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ListenAddress> parsed = ParseListenAddress(c.text);
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->host, c.parsed->host) << c.text;
            EXPECT_EQ(parsed->port, c.parsed->port) << c.text;
        }
    }
}

TEST(ListenAddress, LoopbackDecidedByAddress) {
    // What the stand-in resolver gives for each name; a name not listed
    // resolves to nothing.
    const std::map<std::string, std::vector<std::string>> names{
        {"localhost", {"127.0.0.1", "::1"}},
        {"LocalHost", {"127.0.0.1", "::1"}},
        {"127.example.com", {"127.0.0.1"}},
        {"loopback.example", {"::1"}},
    };
    const HostResolver resolve = [&](const std::string& host) {
        const auto found = names.find(host);
        return found == names.end() ? std::vector<std::string>{} : found->second;
    };
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"127.1.2.3", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:127.9.9.9", true},
        {"localhost", true},
        {"LocalHost", true},
        {"127.example.com", false},  // a name, whatever it resolves to today
        {"loopback.example", false},
        {"127.", false},
        {"127.1", false},  // a short form the C library would read as 127.0.0.1, but not a strict address
        {"0x7f.0.0.1", false},
        {"127.0.0.1.", false},
        {"1127.0.0.1", false},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"0.0.0.0", false},
        {"::", false},
        {"::2", false},
        {"::127.0.0.1", false},  // IPv4-compatible, not mapped: no interface holds it
        {"::ffff:10.0.0.1", false},
        {"fe80::1", false},
        {"192.168.1.2", false},
        {"localhost.example", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLoopbackHost(c.host, resolve), c.loopback) << c.host;
    }
}

TEST(ListenAddress, LocalhostOnlyWhenEveryAddressIsLoopback) {
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        bool loopback;
    };
    const Case cases[] = {
        {"both loopback addresses", {"127.0.0.1", "::1"}, true},
        {"Debian's own host line", {"127.0.1.1"}, true},
        {"one address elsewhere", {"127.0.0.1", "192.168.1.5"}, false},
        {"only elsewhere", {"10.1.2.3"}, false},
        {"an address of another family", {"127.0.0.1", ""}, false},
        {"no address at all", {}, false},
    };
    for (const Case& c : cases) {
        const HostResolver resolve = [&](const std::string&) { return c.addresses; };
        EXPECT_EQ(IsLoopbackHost("localhost", resolve), c.loopback) << c.name;
    }
}

// The system's resolver, on a machine whose hosts file maps localhost to the
// loopback addresses as Debian's does: its answers are numeric addresses that
// the loopback check reads.
TEST(ListenAddress, TheSystemResolverGivesNumericAddresses) {
    const std::vector<std::string> addresses = ResolveHost("localhost");
    ASSERT_FALSE(addresses.empty()) << "localhost resolves to nothing on this machine";
    for (const std::string& address : addresses) {
        EXPECT_TRUE(IsLoopbackAddress(address)) << address;
    }
    EXPECT_EQ(ResolveHost("192.0.2.7"), std::vector<std::string>{"192.0.2.7"});
}

}  // namespace
}  // namespace KbLinkServe
