// The service's HTML pages. Every text that comes from a link or a request
// goes through Html(), which escapes it; the pages hold no script.
#ifndef KB_LINK_SERVICE_PAGES_H
#define KB_LINK_SERVICE_PAGES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "article_rules.h"
#include "kb_link_decoder.h"

namespace KbLinkServe {

// Text escaped for HTML content and quoted attribute values.
std::string Html(std::string_view text);

// A page with a title and a body that is HTML already; `language` is the tag
// of the <html> element, the language the title and body are written in.
std::string Page(std::string_view title, std::string_view bodyHtml, std::string_view language = "en");

// A short page for a status: "Not found" and the like.
std::string StatusPage(int status);

// The support form: the pasted text kept in it when it is shown again, and
// the code page chosen for text that is not UTF-8 (0: none).
std::string SupportFormPage(std::string_view pasted = {}, unsigned codePage = 0);

// What the report of a pasted link shows besides the link itself.
// The link's own visits, as the store found them by its link digest.
struct ReportVisits {
    bool kept = false;      // the service keeps visits (false: --store none, and no insights to link to)
    bool readable = false;  // the store answered
    std::int64_t visits = 0;
    std::int64_t firstHour = 0;  // Unix seconds of the hours of the first and the last
    std::int64_t lastHour = 0;
};

struct ReportView {
    bool keyLabel = false;                 // name the label of the key that opened it
    unsigned codePage = 0;                 // as for kblink decode --codepage
    const ArticleRules* rules = nullptr;   // to name the article the redirect chooses
    std::string pasted;                    // the text as pasted, for the form to show it with another code page
    ReportVisits visits;
};

// The decoded report: the summary line, the head code's article and insights,
// the records, the chain as a tree of causes and the log.
std::string SupportReportPage(const KbLinkDecoder::LinkReport& report, const ReportView& view);

// The form again, the pasted text in it to be mended in place, with what is
// wrong with it in plain words and the decoder's own reason below them.
// `baseUrl` is the address this service's links start with.
std::string SupportFaultPage(KbLinkDecoder::DecodeFault fault, std::string_view message, std::string_view pasted,
                             unsigned codePage, std::string_view baseUrl);

// The one style sheet, served by the service itself, the charts' rules
// included.
const std::string& StyleSheet();

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_PAGES_H
