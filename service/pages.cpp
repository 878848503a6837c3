/*
 * Builds the service's pages and their style sheet as strings. Small builders each return a
 * fragment, the page functions join fragments into a body, and Page puts the common frame around
 * it. Page escapes the title and the language but inserts the body unchanged, so text from a link,
 * a request or the article rules has to go through Html while the fragment is built. Apart from
 * the style sheet, which is made once, nothing is kept between calls.
 */
#include "pages.h"

#include "charts.h"
#include "hex_text.h"
#include "link_report.h"
#include "support_report.h"
#include "visit.h"

namespace KbLinkServe {
namespace {

using KbLinkRecord::HexText;

const char* StatusText(int status) {
    switch (status) {
        case 400: return "Bad request";
        case 401: return "Sign-in required";
        case 403: return "Forbidden";
        case 404: return "Not found";
        case 405: return "Method not allowed";
        case 413: return "Request too large";
        case 414: return "Address too long";
        // Codes without words of their own fall into two groups: 503 gives "Server error", 409
        // gives "Error".
        default: return status >= 500 ? "Server error" : "Error";
    }
}

// One record of the chain: its code, companion value, description and
// parameters, in the <li> that also holds its cause.
std::string RecordHtml(const KbLinkDecoder::BlobRecord& record, std::size_t index,
                       const KbLinkTool::ReportStyle& style) {
    // The index counts from 0 and the heading from 1, so index 0 is "Head error (record 1)". The
    // section leaves the list item around it to ChainHtml, which has to keep that item open for
    // the cause.
    std::string html = "<section class=\"record\"><h3>" +
                       std::string(index == 0 ? "Head error" : "Caused by") + " (record " + std::to_string(index + 1) +
                       "): code <code>" + HexText(record.code, 8) + "</code>, extra <code>" +
                       HexText(record.extra, 16) + "</code></h3>\n<p>" +
                       (record.text.empty() ? std::string("(no description)")
                                            : Html(KbLinkTool::BlobWideText(record.text))) +
                       "</p>\n";
    if (!record.params.empty()) {
        html += "<table><tr><th>Parameter</th><th>Kind</th><th>Value</th></tr>\n";
        // Names and values come from the link, so they are first turned into text in the chosen
        // style and then escaped; escaping has to be the last step.
        for (const KbLinkDecoder::BlobParam& param : record.params) {
            html += "<tr><td>" + Html(KbLinkTool::NarrowText(param.name, style)) + "</td><td>" +
                    KbLinkTool::ParameterKindName(param.tag) + "</td><td>" +
                    Html(KbLinkTool::ParameterValueText(param, style)) + "</td></tr>\n";
        }
        html += "</table>\n";
    }
    return html + "</section>\n";
}

// The chain as a tree: each record's cause nested in it, one step further in.
// Past a depth that still leaves a narrow screen room for the text, causes
// follow one another at the same depth; their headings keep the order clear.
std::string ChainHtml(const std::vector<KbLinkDecoder::BlobRecord>& chain, const KbLinkTool::ReportStyle& style) {
    constexpr std::size_t kDeepest = 6;
    std::string html = "<h2>Error chain, each cause below its error</h2>\n";
    // Counts the lists still open, one for each record up to kDeepest. Each of them also holds one
    // open list item.
    std::size_t open = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // The first six records each open a list inside the item before them. From the seventh on,
        // the previous item is closed and the new one becomes its sibling: eight records give six
        // nested lists, the innermost with three items.
        if (i < kDeepest) {
            html += "<ol class=\"causes\">\n";
            ++open;
        } else {
            html += "</li>\n";
        }
        html += "<li>" + RecordHtml(chain[i], i, style);
    }
    // Closes one item and its list per level, innermost first. An empty chain opened none, so it
    // gives the heading alone.
    for (; open > 0; --open) {
        html += "</li>\n</ol>\n";
    }
    return html;
}

std::string RecordsHtml(const KbLinkDecoder::LinkReport& report, const KbLinkTool::ReportStyle& style) {
    std::string html = "<h2>Records</h2>\n<table><tr><th>Key</th><th>Name</th><th>Value</th></tr>\n";
    for (const KbLinkDecoder::ReportRecord& entry : report.records) {
        const std::uint32_t key = entry.record.key;
        const std::string value = KbLinkTool::RecordValueText(entry, style);
        // A key without known words gives a null pointer, which must be tested before it becomes
        // text; its row shows "-" and still has the key's number.
        const char* words = KbLinkDecoder::FieldKeyWords(key);
        html += "<tr><td>" + std::to_string(key) + "</td><td>" + Html(words != nullptr ? words : "-") + "</td><td>" +
                Html(value) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

// One line of the page per line of the log, as the table shows them.
std::string LogHtml(std::u16string_view log) {
    std::string html;
    for (const std::u16string_view line : KbLinkTool::LogLines(log)) {
        // The line break is added after the escaping. It shows as a break because
        // SupportReportPage puts the result into a preformatted block.
        html += Html(KbLinkTool::UnitsText(line)) + "\n";
    }
    return html;
}

// The form that posts a link: a text area holding `pasted` (escaped, after
// the line break that HTML drops at the start of a text area), or a
// hidden field with it where the report offers the same link again with
// another code page.
std::string FormHtml(std::string_view pasted, unsigned codePage, bool hiddenLink) {
    std::string html = "<form method=\"post\" action=\"/support/decode\" enctype=\"multipart/form-data\">\n";
    if (hiddenLink) {
        // The pasted text stands inside a quoted attribute, so this depends on Html escaping
        // quotes as well as angle brackets; an unescaped quote would end the value early.
        html += "<input type=\"hidden\" name=\"link\" value=\"" + Html(pasted) + "\">\n";
    } else {
        html += "<p><label for=\"link\">Paste the link as the user sent it:</label></p>\n"
                "<p><textarea id=\"link\" name=\"link\" rows=\"8\" cols=\"80\" required>\n" +
                Html(pasted) + "</textarea></p>\n";
    }
    // Code page 0, the choice to show bytes, is sent as an empty value. The option equal to
    // codePage is marked as selected, so the form comes back with the reader's last choice; a
    // number not offered here marks none.
    const auto option = [codePage](unsigned value, const char* label) {
        return "<option value=\"" + (value == 0 ? std::string() : std::to_string(value)) + "\"" +
               (value == codePage ? " selected" : "") + ">" + label + "</option>";
    };
    html += "<p><label for=\"codepage\">Text of the application that is not UTF-8:</label>\n"
            "<select id=\"codepage\" name=\"codepage\">" +
            option(0, "shown as bytes (\\xNN)") + option(1252, "read as Windows-1252") +
            option(28591, "read as ISO 8859-1") + "</select></p>\n";
    // The same flag that hides the link chooses the button's label, as only the report page sends
    // a link again.
    html += std::string("<p><button type=\"submit\">") + (hiddenLink ? "Show it with this code page" : "Show what it carries") +
            "</button></p>\n</form>\n";
    return html;
}

}  // namespace

// Escapes the five characters that matter in element text and in attributes quoted either way.
// Other bytes pass unchanged, and Page declares UTF-8, so the text should already be UTF-8. Apply
// it exactly once to a value: a second pass would escape the ampersands of the first, and the
// reader would see the entities.
std::string Html(std::string_view text) {
    std::string html;
    html.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            case '"': html += "&quot;"; break;
            case '\'': html += "&#39;"; break;
            default: html += c;
        }
    }
    return html;
}

// The body is inserted as it is, so the caller must have escaped the values in it. The title is
// plain text and appears twice, in the head and as the page's heading.
std::string Page(std::string_view title, std::string_view bodyHtml, std::string_view language) {
    return "<!DOCTYPE html>\n<html lang=\"" + Html(language) +
           "\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<link rel=\"stylesheet\" href=\"/style.css\"><title>" +
           Html(title) + "</title></head>\n<body>\n<h1>" + Html(title) + "</h1>\n" + std::string(bodyHtml) +
           "</body></html>\n";
}

// The body is empty because the heading, made from the title, already carries the message.
std::string StatusPage(int status) { return Page(StatusText(status), ""); }

std::string SupportFormPage(std::string_view pasted, unsigned codePage) {
    return Page("Read a link", FormHtml(pasted, codePage, false));
}

// What the store knows of this very link. Its visits are found by a digest
// under the day's run key, so only today's and yesterday's can be matched.
std::string LinkVisitsHtml(const ReportVisits& seen) {
    const std::string lead = "<p>This link's visits in the last two days (UTC today and yesterday): ";
    const std::string older = " Older visits cannot be matched to a link: the keys that would match them are "
                              "deleted after 48 hours.</p>\n";
    // This must come before the count is looked at; otherwise a store that does not answer would
    // be reported as "none".
    if (!seen.readable) {
        return "<p>This link's visits: the store does not answer now; try again shortly.</p>\n";
    }
    // Without visits there is no first or last hour to show, so the sentence ends before them.
    if (seen.visits == 0) {
        return lead + "none." + older;
    }
    return lead + std::to_string(seen.visits) + (seen.visits == 1 ? " visit" : " visits") +
           ", the first in the hour from " + Html(KbLinkStore::HourText(seen.firstHour)) +
           ", the last in the hour from " + Html(KbLinkStore::HourText(seen.lastHour)) + "." + older;
}

std::string SupportReportPage(const KbLinkDecoder::LinkReport& report, const ReportView& view) {
    // The one style goes to the summary, the record table and the chain, so the same bytes read
    // the same way throughout the page.
    const KbLinkTool::ReportStyle style{view.codePage, view.keyLabel};
    const ReportSummary summary = SummaryOf(report, style);
    std::string body = "<p class=\"summary\">" + Html(SummaryLine(summary)) + "</p>\n";
    // Without rules the page says nothing about an article. That differs from rules that name none
    // for this report, which get a sentence of their own below.
    if (view.rules != nullptr) {
        const ReportArticle article = ArticleForReport(*view.rules, report);
        if (article.address) {
            body += "<p>Article: <a href=\"" + Html(*article.address) + "\">" + Html(*article.address) + "</a> (" +
                    (article.defaultRule ? "the default rule" : "the code's rule") + " on line " +
                    std::to_string(article.ruleLine) + " of the article file)</p>\n";
        } else {
            body += "<p>Article: none; the user was shown the page that says there is no article.</p>\n";
        }
    }
    if (!view.visits.kept) {
        // No store, nothing to count: a link to the insights would only find a page that says so.
        body += "<p>Insights and this link's visits: none, this service keeps no visits (<code>--store "
                "none</code>).</p>\n";
    } else {
        // A head code of 0 gets no link to the insights, just like a missing one, while the
        // paragraph with the head error code further down still shows it.
        if (summary.headCode && *summary.headCode != 0) {
            body += "<p><a href=\"" + Html(InsightsCodePath(*summary.headCode)) + "\">Insights for <code>" +
                    HexText(*summary.headCode, 8) + "</code></a>: how often it is seen, where and with what</p>\n";
        }
        body += LinkVisitsHtml(view.visits);
    }
    // An empty base URL is replaced by words, so the reader does not face an empty box.
    body += "<p>Base URL: <code>" +
            Html(report.baseUrl.empty() ? std::string("(a bare token)") : report.baseUrl) + "</code></p>\n";
    if (view.keyLabel) {
        body += "<p>Opened by the key labelled <code>" + Html(report.keyLabel) + "</code></p>\n";
    }
    // The codes are declared in the condition, so they live until the end of the block that reads
    // the first one. The test for emptiness must precede front().
    if (const std::vector<std::uint32_t> codes = report.ChainCodes(); !codes.empty()) {
        body += "<p>Head error code: <code>" + HexText(codes.front(), 8) + "</code></p>\n";
    }
    body += RecordsHtml(report, style);
    // A second pass over the records, so that the long chain and log sections follow the complete
    // table. An entry with neither adds nothing here, and the chain is tested first.
    for (const KbLinkDecoder::ReportRecord& entry : report.records) {
        if (entry.chain) {
            body += ChainHtml(*entry.chain, style);
        } else if (entry.log) {
            body += "<h2>Log</h2>\n<pre class=\"log\">" + LogHtml(*entry.log) + "</pre>\n";
        }
    }
    // Carries the pasted link in a hidden field, so another code page can be tried without pasting
    // it again.
    body += "<h2>Show it again</h2>\n" + FormHtml(view.pasted, view.codePage, true);
    body += "<p><a href=\"/support\">Read another link</a></p>\n";
    return Page("What the link carries", body);
}

// Explains a failure twice: first in plain words for the kind of problem, then with the decoder's
// own name and message for detail. The form below shows the pasted text in its visible area, so it
// can be corrected and sent again.
std::string SupportFaultPage(KbLinkDecoder::DecodeFault fault, std::string_view message, std::string_view pasted,
                             unsigned codePage, std::string_view baseUrl) {
    const std::string body = "<p class=\"fault\">" + Html(ProblemWords(ProblemOf(fault), baseUrl)) +
                             "</p>\n<p class=\"detail\">The decoder says: <code>" +
                             Html(KbLinkDecoder::FaultName(fault)) + "</code>, " + Html(message) + "</p>\n" +
                             FormHtml(pasted, codePage, false);
    return Page("The link cannot be read", body);
}

// The sheet is put together on the first call; C++ makes that initialization happen once even with
// several threads, and the reference stays valid until the program ends. The chart rules come
// last, so they win over equally specific rules above. The rule for a list right after a
// second-level heading removes the outermost indent, and it depends on ChainHtml writing its first
// list directly behind the heading.
const std::string& StyleSheet() {
    static const std::string sheet = std::string(
           "body { font-family: sans-serif; margin: 2em auto; max-width: 60em; padding: 0 1em; color: #222; }\n"
           // A table wider than a narrow screen scrolls in its own box, so that
           // the page keeps its width and no label is squeezed.
           "table { border-collapse: collapse; margin: 0.5em 0; display: block; max-width: 100%; overflow-x: auto; }\n"
           "th { white-space: nowrap; }\n"
           // The insights tables hold codes, versions and numbers, each a label
           // to be read whole; their table scrolls instead.
           "section.insight td { word-break: normal; white-space: nowrap; }\n"
           "th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; vertical-align: top; }\n"
           "td { white-space: pre-wrap; word-break: break-all; }\n"
           "code { background: #f1f1f1; padding: 0 0.2em; }\n"
           "pre.log { background: #f6f6f6; padding: 0.6em; white-space: pre-wrap; word-break: break-all; }\n"
           "textarea { width: 100%; font-family: monospace; }\n"
           ".record { border-left: 3px solid #88a; padding-left: 0.8em; margin: 1em 0; }\n"
           "ol.causes { list-style: none; margin: 0; padding-left: 1.2em; }\n"
           "h2 + ol.causes { padding-left: 0; }\n"
           ".summary { font-weight: bold; overflow-wrap: anywhere; }\n"
           ".fault { font-weight: bold; }\n"
           ".detail { color: #555; overflow-wrap: anywhere; }\n") +
                                     std::string(ChartStyleSheet());
    return sheet;
}

}  // namespace KbLinkServe
