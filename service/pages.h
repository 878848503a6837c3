// The service's HTML pages. Every text that comes from a link or a request
// goes through Html(), which escapes it; the pages hold no script.
#ifndef KB_LINK_SERVICE_PAGES_H
#define KB_LINK_SERVICE_PAGES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kb_link_decoder.h"

namespace KbLinkServe {

// Text escaped for HTML content and quoted attribute values.
std::string Html(std::string_view text);

// A page with a title and a body that is HTML already; `language` is the tag
// of the <html> element, the language the title and body are written in.
std::string Page(std::string_view title, std::string_view bodyHtml, std::string_view language = "en");

// A short page for a status: "Not found" and the like.
std::string StatusPage(int status);

// The support form, and the decoded report of a pasted link.
std::string SupportFormPage();
std::string SupportReportPage(const KbLinkDecoder::LinkReport& report, bool keyLabel);
// The form again with the reason the pasted link could not be read.
std::string SupportFaultPage(KbLinkDecoder::DecodeFault fault, std::string_view message);

// The one style sheet, served by the service itself, the charts' rules
// included.
const std::string& StyleSheet();

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_PAGES_H
