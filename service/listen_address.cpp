/*
 * Splits a listen address into host and port, and decides whether a host is reachable from this
 * machine only. Parsing looks at the text alone and resolves no names. The loopback check tries
 * the numeric forms first and calls the resolver for "localhost" only. Whatever cannot be read or
 * resolved counts as not loopback, so doubt falls on the strict side.
 */
#include "listen_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

namespace KbLinkServe {
namespace {

std::optional<int> ParsePort(std::string_view text) {
    // The digit check refuses "+80" and " 80", which std::stoi would take, and five digits cannot
    // overflow an int. Values from 65536 to 99999 are left to the last line.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const int port = std::stoi(std::string(text));
    return port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

bool IsIpv6Address(const std::string& text) {
    in6_addr address{};
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string AddressText(const sockaddr* address) {
    // The buffer fits the longest IPv6 text with its terminator. It starts zeroed, so an address
    // of another family comes out as empty text.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    // The last colon is the separator, as an IPv6 host has colons of its own: "[::1]:8080" splits
    // into "[::1]" and "8080". A bare "::1" splits into ":" and "1", and the colon left in the
    // host refuses it below.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<int> port = ParsePort(text.substr(colon + 1));
    std::string host(text.substr(0, colon));
    if (!port || host.empty()) {
        return std::nullopt;
    }
    if (host.front() == '[') {
        if (host.size() < 2 || host.back() != ']') {
            return std::nullopt;
        }
        host = host.substr(1, host.size() - 2);
        return IsIpv6Address(host) ? std::optional<ListenAddress>(ListenAddress{host, *port}) : std::nullopt;
    }
    // A colon or bracket left in the host is an IPv6 address without its
    // brackets, or a typing error; neither is guessed at.
    if (host.find_first_of(":[]") != std::string::npos) {
        return std::nullopt;
    }
    return ListenAddress{host, *port};
}

bool IsLoopbackAddress(std::string_view address) {
    const std::string text(address);
    in_addr ipv4{};
    if (inet_pton(AF_INET, text.c_str(), &ipv4) == 1) {
        return (ntohl(ipv4.s_addr) >> 24) == 127;
    }
    in6_addr ipv6{};
    if (inet_pton(AF_INET6, text.c_str(), &ipv6) == 1) {
        // A mapped address holds its IPv4 octets in bytes 12 to 15, so byte 12 is the one that
        // must be 127.
        return IN6_IS_ADDR_LOOPBACK(&ipv6) || (IN6_IS_ADDR_V4MAPPED(&ipv6) && ipv6.s6_addr[12] == 127);
    }
    return false;
}

std::vector<std::string> ResolveHost(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return {};
    }
    // Frees the whole list on every way out, also when push_back throws. It is set up only after
    // success, when there is a list to own.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // An address of a family not read here is kept as empty text, which
        // no check takes for loopback.
        addresses.push_back(AddressText(entry->ai_addr));
    }
    return addresses;
}

bool IsLoopbackHost(const std::string& host, const HostResolver& resolve) {
    if (IsLoopbackAddress(host)) {
        return true;
    }
    // Other names are turned away before the resolver is called, so they cost no name lookup.
    if (!EqualsIgnoringCase(host, "localhost")) {
        return false;
    }
    const std::vector<std::string> addresses = resolve(host);
    // std::all_of is true for an empty list; without the first test a "localhost" that resolves to
    // nothing would count as loopback.
    return !addresses.empty() && std::all_of(addresses.begin(), addresses.end(), IsLoopbackAddress);
}

}  // namespace KbLinkServe
