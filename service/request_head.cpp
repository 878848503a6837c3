#include "request_head.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace KbLinkServe {
namespace {

using State = HeadScan::State;

bool IsTokenChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c != '\0' && IsTokenChar(static_cast<unsigned char>(c));
    });
}

// A field value's bytes: visible characters, space, tab and obs-text. A CR, LF
// or NUL inside a value is how a forged line would get in.
bool IsFieldValue(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7F);
    });
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
    return lower;
}

std::string_view Trim(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The comma-separated elements of a list value, trimmed, empty ones left out.
std::vector<std::string> ListElements(std::string_view value) {
    std::vector<std::string> elements;
    for (std::size_t start = 0; start <= value.size();) {
        const std::size_t end = std::min(value.find(',', start), value.size());
        const std::string_view element = Trim(value.substr(start, end - start));
        if (!element.empty()) {
            elements.push_back(Lower(element));
        }
        start = end + 1;
    }
    return elements;
}

void Refuse(HeadScan& scan, int status) {
    scan.state = State::Refused;
    scan.refusal = status;
}

// "METHOD SP TARGET SP HTTP/1.x", single spaces only.
bool ParseRequestLine(std::string_view line, RequestHead& head, int& refusal) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        refusal = 400;
        return false;
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!IsToken(method) || target.empty() ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; })) {
        refusal = 400;
        return false;
    }
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
        !std::isdigit(static_cast<unsigned char>(version[5])) ||
        !std::isdigit(static_cast<unsigned char>(version[7]))) {
        refusal = 400;
        return false;
    }
    if (version[5] != '1') {
        refusal = 505;
        return false;
    }
    head.method = std::string(method);
    head.target = std::string(target);
    head.minorVersion = version[7] - '0';
    return true;
}

struct Framing {
    int hosts = 0;
    std::optional<std::uint64_t> contentLength;
    std::vector<std::string> codings;
    std::vector<std::string> connection;
    std::optional<std::string> expect;
};

// Content-Length is digits only, and given once: two lines (or a list) are
// refused even when they agree, since a proxy in front may read them otherwise.
bool AddContentLength(std::string_view value, Framing& framing, int& refusal) {
    if (framing.contentLength || value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
        refusal = 400;
        return false;
    }
    // More digits than any length the service takes are read as too large.
    const std::string_view digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
    framing.contentLength = digits.size() > 18 ? UINT64_MAX : (digits.empty() ? 0 : std::stoull(std::string(digits)));
    return true;
}

bool AddField(std::string_view line, RequestHead& head, Framing& framing, int& refusal) {
    if (line.front() == ' ' || line.front() == '\t') {
        refusal = 400;  // obs-fold: a continuation of the line before
        return false;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
        refusal = 400;  // no colon, or white space or other bytes before it
        return false;
    }
    const std::string_view value = Trim(line.substr(colon + 1));
    if (!IsFieldValue(value)) {
        refusal = 400;
        return false;
    }
    std::string name = Lower(line.substr(0, colon));
    if (name == "host") {
        ++framing.hosts;
    } else if (name == "content-length") {
        if (!AddContentLength(value, framing, refusal)) {
            return false;
        }
    } else if (name == "transfer-encoding") {
        const std::vector<std::string> codings = ListElements(value);
        framing.codings.insert(framing.codings.end(), codings.begin(), codings.end());
    } else if (name == "connection") {
        const std::vector<std::string> options = ListElements(value);
        framing.connection.insert(framing.connection.end(), options.begin(), options.end());
    } else if (name == "expect") {
        framing.expect = Lower(value);
    }
    head.headers.emplace_back(std::move(name), std::string(value));
    return true;
}

// The message's framing from its fields: the body's length or chunked coding,
// whether the connection stays open, whether the client waits for 100.
bool SetFraming(const Framing& framing, const HeadLimits& limits, RequestHead& head, int& refusal) {
    const bool http11 = head.minorVersion >= 1;
    if (framing.hosts > 1 || (http11 && framing.hosts == 0)) {
        refusal = 400;
        return false;
    }
    if (!framing.codings.empty()) {
        // Only chunked is understood; it must be the last coding and appear once,
        // never beside a length, and never in an HTTP/1.0 request, whose
        // recipients may not know it.
        if (framing.contentLength || !http11 || framing.codings.back() != "chunked" ||
            std::count(framing.codings.begin(), framing.codings.end(), "chunked") != 1) {
            refusal = 400;
            return false;
        }
        if (framing.codings.size() != 1) {
            refusal = 501;
            return false;
        }
        head.chunked = true;
    }
    head.contentLength = framing.contentLength.value_or(0);
    if (head.contentLength > limits.body) {
        refusal = 413;
        return false;
    }
    const auto has = [&](const char* option) {
        return std::find(framing.connection.begin(), framing.connection.end(), option) != framing.connection.end();
    };
    head.keepAlive = http11 ? !has("close") : has("keep-alive") && !has("close");
    if (framing.expect) {
        if (*framing.expect != "100-continue") {
            refusal = 417;
            return false;
        }
        head.expectContinue = http11;
    }
    return true;
}

// The whole head, its lines known to be within the limits and ended by LF.
void ParseHead(std::string_view head, const HeadLimits& limits, HeadScan& scan) {
    RequestHead parsed;
    Framing framing;
    int refusal = 400;
    bool requestLine = true;
    for (std::size_t start = 0;;) {
        const std::size_t lf = head.find('\n', start);
        if (lf == start + 1 && head[start] == '\r') {
            break;  // the empty line
        }
        // Each line ends with CRLF; a CR anywhere else, or an LF alone, is refused.
        if (lf == start || head[lf - 1] != '\r' || head.substr(start, lf - 1 - start).find('\r') != std::string_view::npos) {
            return Refuse(scan, 400);
        }
        const std::string_view line = head.substr(start, lf - 1 - start);
        const bool ok = requestLine ? ParseRequestLine(line, parsed, refusal)
                                    : AddField(line, parsed, framing, refusal);
        if (!ok) {
            return Refuse(scan, refusal);
        }
        requestLine = false;
        start = lf + 1;
    }
    if (!SetFraming(framing, limits, parsed, refusal)) {
        return Refuse(scan, refusal);
    }
    parsed.size = head.size();
    scan.head = std::move(parsed);
    scan.state = State::Complete;
}

}  // namespace

void ScanHead(std::string_view bytes, const HeadLimits& limits, HeadScan& scan) {
    if (scan.state != State::NeedMore) {
        return;
    }
    // Empty lines before the request line are skipped; as many as a request
    // line's length.
    while (scan.lines == 0 && scan.skipped == scan.lineStart) {
        const std::string_view rest = bytes.substr(scan.skipped);
        if (rest.substr(0, 2) == "\r\n") {
            scan.skipped += 2;
            scan.lineStart = scan.scanned = scan.skipped;
            if (scan.skipped > limits.requestLine) {
                return Refuse(scan, 400);
            }
        } else if (rest.empty() || rest == "\r") {
            return;
        } else {
            break;
        }
    }
    while (true) {
        const std::size_t limit = scan.lines == 0 ? limits.requestLine : limits.fieldLine;
        const int status = scan.lines == 0 ? 414 : 431;
        const void* lf = std::memchr(bytes.data() + scan.scanned, '\n', bytes.size() - scan.scanned);
        if (lf == nullptr) {
            scan.scanned = bytes.size();
            // The CR of the line's end is allowed beyond the limit: it is not content.
            if (bytes.size() - scan.lineStart > limit + 1) {
                return Refuse(scan, status);
            }
            if (scan.lines > 0 && bytes.size() - scan.fieldsStart > limits.fields + 2) {
                return Refuse(scan, 431);
            }
            return;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
        const std::size_t length = end - scan.lineStart;  // with its CR, if any
        if (length > limit + 1) {
            return Refuse(scan, status);
        }
        if (scan.lines > 0 && end + 1 - scan.fieldsStart > limits.fields + 2) {
            return Refuse(scan, 431);
        }
        scan.scanned = end + 1;
        const bool empty = length == 1 && bytes[scan.lineStart] == '\r';
        scan.lineStart = end + 1;
        if (empty && scan.lines > 0) {
            return ParseHead(bytes.substr(scan.skipped, end + 1 - scan.skipped), limits, scan);
        }
        if (scan.lines == 0) {
            scan.fieldsStart = scan.lineStart;
        }
        if (++scan.lines > limits.fieldCount + 1) {
            return Refuse(scan, 431);
        }
    }
}

std::optional<RequestTarget> SplitTarget(std::string_view target) {
    RequestTarget split;
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (target.size() > scheme.size() && Lower(target.substr(0, scheme.size())) == scheme) {
            const std::size_t path = std::min(target.find_first_of("/?", scheme.size()), target.size());
            split.authority = std::string(target.substr(scheme.size(), path - scheme.size()));
            target = target.substr(path);
            if (split.authority.empty()) {
                return std::nullopt;
            }
            if (target.empty() || target.front() == '?') {
                split.path = "/";
            }
        }
    }
    if (split.path.empty() && (target.empty() || target.front() != '/')) {
        return std::nullopt;
    }
    const std::size_t question = std::min(target.find('?'), target.size());
    if (question < target.size()) {
        split.query = std::string(target.substr(question + 1));
    }
    const std::string_view path = target.substr(0, question);
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            split.path += path[i];
            continue;
        }
        if (i + 2 >= path.size() || hex(path[i + 1]) < 0 || hex(path[i + 2]) < 0) {
            return std::nullopt;
        }
        split.path += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
        i += 2;
    }
    return split;
}

}  // namespace KbLinkServe
