/*
 * Takes one field's value out of a request body held in memory. FormField picks the parser from
 * the content type: URL-encoded bodies are split at '&' and '=' and then decoded, multipart bodies
 * are walked from delimiter to delimiter until a part's Content-Disposition carries the name.
 * PastedLink sits on top and also accepts a body that is no form. Results are copies, while the
 * helpers Trim and PartHeader return views into their input, which must outlive them.
 */
#include "form_body.h"

#include <algorithm>

namespace KbLinkServe {
namespace {

// Changes ASCII letters only, whatever the locale; bytes of UTF-8 sequences pass unchanged.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

std::string_view Trim(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view()
                                           : text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One pass, so decoded output is not decoded again: "a%2Bb+c" becomes "a+b c". A '%' without two
// hex digits after it is kept as it stands, so "100%" stays "100%".
std::string FormDecode(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// A parameter of a header value such as `multipart/form-data; boundary=x` or
// `form-data; name="link"`, its quotes removed.
std::optional<std::string> Parameter(std::string_view value, std::string_view wanted) {
    // The search starts at the first ';', so the leading type is not taken for a parameter.
    // `wanted` must be in lower case, because only the parameter's name is lowered; the value
    // keeps its case, which matters for a boundary. A quote that is not closed gives nothing,
    // while an empty pair of quotes gives an empty string.
    for (std::size_t at = value.find(';'); at != std::string_view::npos; at = value.find(';', at + 1)) {
        std::string_view rest = Trim(value.substr(at + 1));
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos || Lower(Trim(rest.substr(0, equals))) != wanted) {
            continue;
        }
        rest = Trim(rest.substr(equals + 1));
        if (!rest.empty() && rest.front() == '"') {
            const std::size_t close = rest.find('"', 1);
            return close == std::string_view::npos ? std::nullopt
                                                   : std::optional<std::string>(rest.substr(1, close - 1));
        }
        return std::string(Trim(rest.substr(0, rest.find(';'))));
    }
    return std::nullopt;
}

// The value of `name` among a part's header lines, or nothing.
std::optional<std::string_view> PartHeader(std::string_view lines, std::string_view name) {
    for (std::size_t start = 0; start < lines.size();) {
        // The last line may lack its CRLF; it then ends with the text, and the step past `end`
        // finishes the loop.
        const std::size_t end = std::min(lines.find("\r\n", start), lines.size());
        const std::string_view line = lines.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && Lower(Trim(line.substr(0, colon))) == name) {
            return Trim(line.substr(colon + 1));
        }
        start = end + 2;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> UrlEncodedField(std::string_view body, std::string_view name) {
    for (std::size_t start = 0; start <= body.size();) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view pair = body.substr(start, end - start);
        const std::size_t equals = std::min(pair.find('='), pair.size());
        // The pair is split before it is decoded, so an escaped separator stays in the value:
        // "link=a%26b" gives "a&b". The first pair of that name wins.
        if (FormDecode(pair.substr(0, equals)) == name) {
            // A name without '=' gives an empty string, not nothing. The min keeps substr from
            // throwing when no character follows the name.
            return FormDecode(pair.substr(std::min(equals + 1, pair.size())));
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> MultipartField(std::string_view contentType, std::string_view body, std::string_view name) {
    const std::optional<std::string> boundary = Parameter(contentType, "boundary");
    if (!boundary || boundary->empty()) {
        return std::nullopt;
    }
    // Every delimiter, the first one too, is a line of its own: CRLF, "--",
    // the boundary. A part's content ends where the next delimiter begins.
    const std::string framed = "\r\n" + std::string(body);
    const std::string delimiter = "\r\n--" + *boundary;
    for (std::size_t at = framed.find(delimiter); at != std::string::npos;) {
        const std::size_t lineEnd = at + delimiter.size();
        if (framed.compare(lineEnd, 2, "--") == 0) {
            return std::nullopt;  // the closing delimiter
        }
        const std::size_t headStart = framed.find("\r\n", lineEnd);
        const std::size_t headEnd = headStart == std::string::npos ? headStart : framed.find("\r\n\r\n", headStart);
        const std::size_t next = headEnd == std::string::npos ? headEnd : framed.find(delimiter, headEnd + 2);
        // A missing line end, blank line or following delimiter each arrives here as npos, so a
        // part that was cut off gives nothing rather than half a value.
        if (next == std::string::npos) {
            return std::nullopt;
        }
        const std::string_view head = std::string_view(framed).substr(headStart + 2, headEnd + 2 - (headStart + 2));
        const std::optional<std::string_view> disposition = PartHeader(head, "content-disposition");
        // Without a name parameter the optional is empty and equals no string, so the part is
        // passed over.
        if (disposition && Parameter(*disposition, "name") == std::string(name)) {
            return framed.substr(headEnd + 4, next - (headEnd + 4));
        }
        // The delimiter that ends this part also opens the next, so the search goes on from it,
        // not past it.
        at = next;
    }
    return std::nullopt;
}

std::optional<std::string> FormField(std::string_view contentType, std::string_view body, std::string_view name) {
    const std::string type = Lower(Trim(contentType.substr(0, contentType.find(';'))));
    if (type == "multipart/form-data") {
        return MultipartField(contentType, body, name);
    }
    if (type == "application/x-www-form-urlencoded") {
        return UrlEncodedField(body, name);
    }
    return std::nullopt;
}

// The type is checked here as well because FormField returns nothing both for a form without the
// field and for a body of another type. The first must give an empty link, not the raw form text;
// the second gives the body unchanged.
std::string PastedLink(std::string_view contentType, std::string_view body) {
    const std::string type = Lower(Trim(contentType.substr(0, contentType.find(';'))));
    if (type == "multipart/form-data" || type == "application/x-www-form-urlencoded") {
        return FormField(contentType, body, "link").value_or(std::string());
    }
    return std::string(body);
}

}  // namespace KbLinkServe
