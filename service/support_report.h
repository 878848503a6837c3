// What the support report says about a decoded link before its records: one
// summary line, the article the redirect would choose, and, for a link that
// cannot be read, what is wrong with it in words support staff can pass on.
#ifndef KB_LINK_SERVICE_SUPPORT_REPORT_H
#define KB_LINK_SERVICE_SUPPORT_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "article_rules.h"
#include "kb_link_decoder.h"
#include "link_report.h"

namespace KbLinkServe {

// The facts a reader looks for first, as text for people; empty where the
// link does not carry them. Narrow text is read as `style` says (its code page).
struct ReportSummary {
    std::optional<std::uint32_t> headCode;
    std::string description;  // the head error's
    std::string product;      // key 5
    std::string version;      // key 8
    std::string build;        // key 9
    std::string osName;       // key 1
    std::string osVersion;    // key 3
    std::string bitness;      // key 2, "64-bit"
    std::string language;     // key 4, "0x0407 (de-DE)"
};

ReportSummary SummaryOf(const KbLinkDecoder::LinkReport& report, const KbLinkTool::ReportStyle& style);

// The summary as one line: "0x0000001A The disk is full. · Studio 12.5 build
// 4021 · Windows 10.0.19045 64-bit · 0x0407 (de-DE)"; the parts the link
// lacks are left out.
std::string SummaryLine(const ReportSummary& summary);

// The article the redirect gives this link, chosen by the same rules. The
// request that brought the link is not known here, so {lang} is filled from
// the link's UI language, else with the rule's first language.
struct ReportArticle {
    std::optional<std::string> address;  // none: the user saw the no-article page
    std::size_t ruleLine = 0;            // where the chosen rule is in the article file
    bool defaultRule = false;            // the rule is a "default" one, not the code's own
};

ReportArticle ArticleForReport(const ArticleRules& rules, const KbLinkDecoder::LinkReport& report);

// The insights page of one code, which the report links to.
std::string InsightsCodePath(std::uint32_t code);

// Why a pasted link cannot be read, as support staff would say it.
enum class PastedLinkProblem {
    CutShort,         // part of the token is missing
    Changed,          // the check value does not match: a character changed, or cut at a block
    OtherService,     // it starts with another service's address
    OtherKey,         // none of this service's keys opens it
    StrayCharacters,  // characters a token never holds
    NoLinkAtAll,      // neither an address nor a token: the text never was a link
    UnknownForm,      // it opens, but carries what this service cannot read
};

PastedLinkProblem ProblemOf(KbLinkDecoder::DecodeFault fault);

// The problem in plain words, a sentence or two saying what happened and what
// to do; `baseUrl` is the address this service's links start with.
std::string ProblemWords(PastedLinkProblem problem, std::string_view baseUrl);

// The code page a support user asked for: "1252" (Windows-1252) or "28591"
// (ISO 8859-1); 0 (bytes that are not UTF-8 shown as \xNN) for anything else.
unsigned CodePageOfField(std::string_view field);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_SUPPORT_REPORT_H
