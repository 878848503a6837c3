// The head of an HTTP/1.1 request read strictly: a request line, header lines
// and the empty line, each ended by CRLF. Whatever a front end could frame
// differently (a length beside chunked coding, two lengths, folded or
// colon-less lines, a bare CR or LF, no Host or two) is refused rather than
// guessed at, so that the service and any proxy in front agree on where each
// request ends.
#ifndef KB_LINK_SERVICE_REQUEST_HEAD_H
#define KB_LINK_SERVICE_REQUEST_HEAD_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http_exchange.h"

namespace KbLinkServe {

struct HeadLimits {
    std::size_t requestLine = 256 * 1024;  // 414 beyond
    std::size_t fieldLine = 16 * 1024;     // each header line; 431 beyond
    std::size_t fieldCount = 100;          // 431 beyond
    std::size_t fields = 64 * 1024;        // all header lines together; 431 beyond
    std::size_t body = 1024 * 1024;        // 413 beyond, refused from its announced length
};

struct RequestHead {
    std::string method;
    std::string target;  // as sent
    int minorVersion = 1;
    HttpHeaders headers;  // names in lower case, values trimmed
    std::size_t size = 0;  // bytes of the head, its empty line included
    std::uint64_t contentLength = 0;
    bool chunked = false;
    bool keepAlive = true;
    bool expectContinue = false;
};

// Where reading the head of a request stands. The scan resumes where the last
// call stopped, so that a head that arrives a byte at a time costs its length,
// not its length squared.
struct HeadScan {
    enum class State { NeedMore, Complete, Refused };
    State state = State::NeedMore;
    int refusal = 0;  // the status of a refused head
    RequestHead head;  // once Complete
    std::size_t skipped = 0;  // empty lines before the request line, ignored as they should be

    std::size_t scanned = 0;
    std::size_t lineStart = 0;
    std::size_t lines = 0;
    std::size_t fieldsStart = 0;
};

// Advances `scan` over `bytes`, which begin where the head begins and grow
// between calls. A limit is checked as soon as the bytes exceed it, not once
// the line is complete.
void ScanHead(std::string_view bytes, const HeadLimits& limits, HeadScan& scan);

// The path of an origin-form (or absolute-form) target, percent-decoded, and
// its query as sent; nothing when the target is neither or badly encoded.
struct RequestTarget {
    std::string path;
    std::string query;
    std::string authority;  // of an absolute-form target, which replaces Host
};
std::optional<RequestTarget> SplitTarget(std::string_view target);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_REQUEST_HEAD_H
