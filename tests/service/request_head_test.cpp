// The strict reading of a request head: every framing a front end could read
// otherwise is refused with its status, the limits hold before a line is
// complete, and a head read a byte at a time reads as one read whole.
#include <gtest/gtest.h>

#include <string>

#include "request_head.h"

namespace KbLinkServe {
namespace {

using State = HeadScan::State;

// Starts from a fresh HeadScan each time, because ScanHead keeps its progress in that object and a
// used one would carry over the state of an earlier head.
HeadScan ScanWhole(const std::string& bytes, const HeadLimits& limits = {}) {
    HeadScan scan;
    ScanHead(bytes, limits, scan);
    return scan;
}

TEST(RequestHead, FramingAsRfc9112) {
    struct Case {
        const char* name;
        std::string head;
        int refusal;  // 0: complete
    };
    // The expected status tells the kinds of refusal apart. Framing that could be read in two ways
    // gets 400, even when two lengths agree. "gzip, chunked" ends in chunked, so its framing is
    // clear and only the coding is unsupported: 501; "chunked, gzip" has no clear end: 400. The
    // 30-digit length does not fit in 64 bits and must still come out as too large, not as a
    // wrapped small number. Host is required in HTTP/1.1 but not in HTTP/1.0.
    const Case cases[] = {
        {"plain GET", "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 0},
        {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 0},
        {"empty line before the request", "\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", 0},
        {"obs-text in a value", "GET / HTTP/1.1\r\nHost: x\r\nX-Name: caf\xC3\xA9\r\n\r\n", 0},
        {"length and chunked", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"chunked and length", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", 400},
        {"two different lengths", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        {"the same length twice", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 400},
        {"a length list", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5, 5\r\n\r\n", 400},
        {"a signed length", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\n", 400},
        {"obs-fold", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n", 400},
        {"bare CR in a value", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n", 400},
        {"bare LF ending a line", "GET / HTTP/1.1\nHost: x\r\n\r\n", 400},
        {"a line without a colon", "GET / HTTP/1.1\r\nHost: x\r\nnonsense\r\n\r\n", 400},
        {"white space before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        {"an empty field name", "GET / HTTP/1.1\r\nHost: x\r\n: x\r\n\r\n", 400},
        {"no Host", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", 400},
        {"two Host", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
        {"two spaces in the request line", "GET  / HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"a control in the target", "GET /a\x01 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"not HTTP", "GET / FTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"HTTP/2.0 as text", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
        {"chunked not last", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400},
        {"chunked twice", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"a coding not understood", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"an expectation not known", "POST / HTTP/1.1\r\nHost: x\r\nExpect: magic\r\n\r\n", 417},
        {"a length over the body limit", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n", 413},
        {"a length of 30 digits", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999999999999999999999\r\n\r\n", 413},
    };
    for (const Case& c : cases) {
        const HeadScan scan = ScanWhole(c.head);
        // In the table 0 stands for a complete head, so the state is checked in both branches and
        // the status only for a refusal.
        if (c.refusal == 0) {
            EXPECT_EQ(scan.state, State::Complete) << c.name << ": refused " << scan.refusal;
        } else {
            EXPECT_EQ(scan.state, State::Refused) << c.name;
            EXPECT_EQ(scan.refusal, c.refusal) << c.name;
        }
    }
}

TEST(RequestHead, ReadsTheFraming) {
    // "0012" has to read as decimal 12, not as octal, and "body follows" is 12 bytes long. The
    // mixed case in Close and 100-Continue checks that these words are compared without regard to
    // case, and Close wins over keep-alive in the same list.
    const std::string bytes =
        "POST /support/decode.json HTTP/1.1\r\nHost: Example.com:8443\r\nContent-Length: 0012\r\n"
        "Connection: keep-alive, Close\r\nExpect: 100-Continue\r\nX-Spaced:  a b \t\r\n\r\nbody follows";
    const HeadScan scan = ScanWhole(bytes);
    ASSERT_EQ(scan.state, State::Complete) << scan.refusal;
    const RequestHead& head = scan.head;
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.target, "/support/decode.json");
    EXPECT_EQ(head.contentLength, 12u);
    EXPECT_FALSE(head.chunked);
    EXPECT_FALSE(head.keepAlive);
    EXPECT_TRUE(head.expectContinue);
    // The size runs up to and including the empty line, so the body starts at exactly this offset.
    EXPECT_EQ(head.size, bytes.find("body follows"));
    // Field names come out in lower case; values keep their case and inner spaces and lose only
    // the white space around them, here two spaces before and a space and a tab after.
    const HttpHeaders expected{{"host", "Example.com:8443"}, {"content-length", "0012"},
                               {"connection", "keep-alive, Close"}, {"expect", "100-Continue"},
                               {"x-spaced", "a b"}};
    EXPECT_EQ(head.headers, expected);

    struct Case {
        const char* head;
        bool keepAlive;
    };
    // Without a Connection field, HTTP/1.1 keeps the connection and HTTP/1.0 closes it; an
    // HTTP/1.0 client has to ask for it to stay open.
    for (const Case& c : {Case{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
                          Case{"GET / HTTP/1.0\r\n\r\n", false},
                          Case{"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true}}) {
        EXPECT_EQ(ScanWhole(c.head).head.keepAlive, c.keepAlive) << c.head;
    }
    EXPECT_TRUE(ScanWhole("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n").head.chunked);
}

TEST(RequestHead, LimitsHoldBeforeALineEnds) {
    HeadLimits limits;
    // Small limits make the edges easy to count. "GET /" and " HTTP/1.1" take 14 bytes, so 86
    // letters fill a request line of 100, its CRLF not counted. "X-A: " takes 5, so 45 letters
    // fill a field line of 50. Host counts as one of the three fields.
    limits.requestLine = 100;
    limits.fieldLine = 50;
    limits.fieldCount = 3;
    limits.fields = 120;
    struct Case {
        const char* name;
        std::string bytes;
        State state;
        int refusal;
    };
    // Several inputs stop without a line end. 95 bytes may still become a line of 100, so more is
    // awaited, while 205 cannot and are refused at once. In the last case each line is 43 bytes
    // and within its own limit, but 7 + 3 * 43 = 136 passes the total of 120, and the third line
    // is still open when that happens.
    const Case cases[] = {
        {"request line at its limit", "GET /" + std::string(100 - 14, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         State::Complete, 0},
        {"request line one over", "GET /" + std::string(100 - 13, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         State::Refused, 414},
        {"an endless request line", "GET /" + std::string(200, 'a'), State::Refused, 414},
        {"a request line that may still end", "GET /" + std::string(90, 'a'), State::NeedMore, 0},
        {"an endless header line", "GET / HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(100, 'a'), State::Refused, 431},
        {"a header line at its limit", "GET / HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(45, 'a') + "\r\n\r\n",
         State::Complete, 0},
        {"a header line one over", "GET / HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(46, 'a') + "\r\n\r\n",
         State::Refused, 431},
        {"headers at their count", "GET / HTTP/1.1\r\nHost: x\r\nA: 1\r\nB: 2\r\n\r\n", State::Complete, 0},
        {"one header too many", "GET / HTTP/1.1\r\nHost: x\r\nA: 1\r\nB: 2\r\nC: 3\r\n", State::Refused, 431},
        {"headers over their total", "GET / HTTP/1.1\r\nHost: x\r\nA: " + std::string(40, 'a') + "\r\nB: " +
                                         std::string(40, 'b') + "\r\nC: " + std::string(40, 'c'),
         State::Refused, 431},
    };
    for (const Case& c : cases) {
        const HeadScan scan = ScanWhole(c.bytes, limits);
        EXPECT_EQ(scan.state, c.state) << c.name;
        EXPECT_EQ(scan.refusal, c.refusal) << c.name;
    }
    // A flood of empty lines before the request is not taken for ever.
    std::string empties;
    // 60 empty lines are 120 bytes with no request line begun, so neither the request line's limit
    // nor the field limits would speak; the answer is 400.
    for (int i = 0; i < 60; ++i) {
        empties += "\r\n";
    }
    EXPECT_EQ(ScanWhole(empties, limits).refusal, 400);
}

TEST(RequestHead, AByteAtATimeReadsAsTheWhole) {
    // Leads with an empty line and goes on past the head with a 3-byte body and the start of a
    // second request, so a scan that ran beyond its own head would be noticed.
    const std::string request =
        "\r\nPOST /support/decode HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nX-A: 1\r\n\r\nabcGET / HTTP/1.1\r\n";
    HeadScan scan;
    std::size_t calls = 0;
    // The loop ends as soon as the state is no longer NeedMore, which makes the number of calls
    // equal to the number of bytes the scan needed.
    for (std::size_t length = 1; length <= request.size() && scan.state == State::NeedMore; ++length) {
        // Each call gets the whole text so far, from its first byte, and not just the new byte;
        // scan is the same object throughout and remembers how far it came.
        ScanHead(std::string_view(request).substr(0, length), {}, scan);
        ++calls;
    }
    const HeadScan whole = ScanWhole(request);
    ASSERT_EQ(scan.state, State::Complete) << scan.refusal;
    EXPECT_EQ(scan.head.headers, whole.head.headers);
    EXPECT_EQ(scan.skipped, 2u);
    // The head's size leaves out the skipped empty line, so a caller must add both to find the
    // body.
    EXPECT_EQ(scan.skipped + scan.head.size, request.find("abc"));
    // Complete is reported on the very byte that ends the empty line, neither one earlier nor by
    // waiting for a byte of the body.
    EXPECT_EQ(calls, request.find("abc"));
}

TEST(RequestHead, TargetsSplitAndDecode) {
    struct Case {
        const char* target;
        bool valid;
        const char* path;
        const char* query;
        const char* authority;
    };
    // Only the path is decoded: %2F becomes a plain slash there, while %41 in the query stays for
    // a later reader. The first "?" splits, so a second belongs to the query. An absolute target
    // gives its authority with case and port kept, and "/" when it has no path. A cut or non-hex
    // escape, a target without a leading slash and an empty authority are refused.
    const Case cases[] = {
        {"/errorcode/abc", true, "/errorcode/abc", "", ""},
        {"/a%20b%2Fc?x=%41", true, "/a b/c", "x=%41", ""},
        {"/?a?b", true, "/", "a?b", ""},
        {"/a%0Ab", true, "/a\nb", "", ""},
        {"http://Kb.Example:8080/healthz?q", true, "/healthz", "q", "Kb.Example:8080"},
        {"https://kb.example", true, "/", "", "kb.example"},
        {"/bad%2", false, "", "", ""},
        {"/bad%zz", false, "", "", ""},
        {"*", false, "", "", ""},
        {"healthz", false, "", "", ""},
        {"http:///x", false, "", "", ""},
    };
    for (const Case& c : cases) {
        const std::optional<RequestTarget> split = SplitTarget(c.target);
        // For a refused target the three empty strings in the table are only fillers and are not
        // compared.
        ASSERT_EQ(split.has_value(), c.valid) << c.target;
        if (split) {
            EXPECT_EQ(split->path, c.path) << c.target;
            EXPECT_EQ(split->query, c.query) << c.target;
            EXPECT_EQ(split->authority, c.authority) << c.target;
        }
    }
}

}  // namespace
}  // namespace KbLinkServe
