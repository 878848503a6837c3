// The one field the support pages post, read from a request body of either
// form encoding a browser or a program uses.
#ifndef KB_LINK_SERVICE_FORM_BODY_H
#define KB_LINK_SERVICE_FORM_BODY_H

#include <optional>
#include <string>
#include <string_view>

namespace KbLinkServe {

// The value of the field `name` in an application/x-www-form-urlencoded body
// ('+' and %XX decoded), or nothing.
std::optional<std::string> UrlEncodedField(std::string_view body, std::string_view name);

// The value of the part named `name` in a multipart/form-data body whose
// boundary is given in `contentType`, or nothing.
std::optional<std::string> MultipartField(std::string_view contentType, std::string_view body, std::string_view name);

// The pasted link: the "link" field of a form, else the body as it is. A link
// in the address's query is not taken: it would end up in proxies' logs.
std::string PastedLink(std::string_view contentType, std::string_view body);

// The field `name` of a form body of either encoding; nothing for a body of
// another type, or without the field.
std::optional<std::string> FormField(std::string_view contentType, std::string_view body, std::string_view name);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_FORM_BODY_H
