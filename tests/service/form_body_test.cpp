// The pasted link out of the bodies the support pages and programs post.
#include <gtest/gtest.h>

#include "form_body.h"

namespace KbLinkServe {
namespace {

TEST(FormBody, PastedLinkFromEachEncoding) {
    // The wanted part comes second, has a header line of its own after the name, and holds a line
    // break in its value. The CRLF before the closing delimiter belongs to the delimiter, so the
    // value ends at "CD".
    const std::string multipart =
        "--XyZ\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nnot this\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"link\"\r\nContent-Type: text/plain\r\n\r\n"
        "https://kb.example/errorcode/AB\r\nCD\r\n--XyZ--\r\n";
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        std::string link;
    };
    // The part and field names must match whole: "links" and "linked" give nothing. A body without
    // its closing delimiter also gives an empty link, not the piece that arrived. In the
    // url-encoded form "+" turns into a space and %3A into a colon, while "%zz" and "%4" stay as
    // written. Plain text comes back untouched, quotes and final newline included.
    const Case cases[] = {
        {"multipart, second part", "multipart/form-data; boundary=XyZ", multipart, "https://kb.example/errorcode/AB\r\nCD"},
        {"multipart, quoted boundary", "Multipart/Form-Data; boundary=\"XyZ\"", multipart,
         "https://kb.example/errorcode/AB\r\nCD"},
        {"multipart, no such part", "multipart/form-data; boundary=XyZ",
         "--XyZ\r\nContent-Disposition: form-data; name=\"links\"\r\n\r\nx\r\n--XyZ--\r\n", ""},
        {"multipart, no closing delimiter", "multipart/form-data; boundary=XyZ",
         "--XyZ\r\nContent-Disposition: form-data; name=\"link\"\r\n\r\ncut short", ""},
        {"multipart, no boundary", "multipart/form-data", multipart, ""},
        {"url-encoded", "application/x-www-form-urlencoded", "a=1&link=https%3A%2F%2Fkb.example%2Fx+y&b=2",
         "https://kb.example/x y"},
        {"url-encoded, a bad escape kept", "application/x-www-form-urlencoded; charset=UTF-8", "link=%zz%4", "%zz%4"},
        {"url-encoded, no link", "application/x-www-form-urlencoded", "linked=1", ""},
        {"plain text is the link", "text/plain", "\"https://kb.example/x\"\n", "\"https://kb.example/x\"\n"},
        {"no type is the link", "", "abc", "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PastedLink(c.contentType, c.body), c.link) << c.name;
    }
}

}  // namespace
}  // namespace KbLinkServe
