// The address `kblink serve` listens on, and whether it is reachable from
// this machine only. Support users sign in with a password, which may cross
// the network in clear text only on the loopback interface; everywhere else
// the service must end TLS itself.
#ifndef KB_LINK_SERVICE_LISTEN_ADDRESS_H
#define KB_LINK_SERVICE_LISTEN_ADDRESS_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KbLinkServe {

struct ListenAddress {
    std::string host;  // a name or an IP address, an IPv6 address without its brackets
    int port = 0;      // 0: any free port
};

// "HOST:PORT", an IPv6 address in brackets ("[::1]:8080"); the port is 0 to
// 65535. Nothing for another form, also for an IPv6 address without brackets,
// whose last group could be read as the port.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// Whether an IP address in text is a loopback address: 127.0.0.0/8, ::1, or
// an IPv4 loopback address mapped into IPv6 (::ffff:127.0.0.1). Only the
// strict numeric forms count ("127.1" and "0x7f.0.0.1" are not read as
// addresses), so that anything this says is loopback binds to loopback.
bool IsLoopbackAddress(std::string_view address);

// The addresses a name resolves to, as IP addresses in text; empty when it
// resolves to none.
using HostResolver = std::function<std::vector<std::string>(const std::string& host)>;

// The system's resolver (getaddrinfo), as the server resolves the host when
// it binds.
std::vector<std::string> ResolveHost(const std::string& host);

// Whether a listen host is reachable from this machine only: a loopback
// address, or the name "localhost" when every address it resolves to is a
// loopback address (a hosts file may map it elsewhere). Any other name is
// taken as reachable from the network, whatever it resolves to today.
bool IsLoopbackHost(const std::string& host, const HostResolver& resolve = ResolveHost);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_LISTEN_ADDRESS_H
