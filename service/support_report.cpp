/*
 * Turns a decoded link, or the fault that stopped its decoding, into what support staff read. For
 * a decoded link, SummaryOf picks single values out of the records and SummaryLine joins those
 * that are not empty, while ArticleForReport runs the article rules over the same report. For a
 * failed one, ProblemOf reduces the decoder's fault to a problem and ProblemWords puts it into
 * sentences. No function here keeps anything between calls.
 */
#include "support_report.h"

#include "hex_text.h"
#include "link_facts.h"

namespace KbLinkServe {
namespace {

using KbLinkRecord::HexText;

// The first value of a key: a record's own fields come before what the
// library added to them.
const std::string* FieldValue(const KbLinkDecoder::LinkReport& report, std::uint32_t key) {
    for (const KbLinkDecoder::ReportRecord& entry : report.records) {
        if (entry.record.key == key) {
            return &entry.record.value;
        }
    }
    // Null means that the key is absent, which is not the same as a key with an empty value. A
    // non-null result points into the report and is valid only as long as the report is.
    return nullptr;
}

// A key's value for people: its label where it has one (bitness, language),
// else its text.
std::string FieldText(const KbLinkDecoder::LinkReport& report, std::uint32_t key, const KbLinkTool::ReportStyle& style) {
    const std::string* value = FieldValue(report, key);
    if (value == nullptr) {
        return {};
    }
    // An empty label means that the key or value has none, and then the stored text is read by the
    // code page of the style.
    std::string label = KbLinkDecoder::ValueLabel(key, *value);
    return label.empty() ? KbLinkTool::NarrowText(*value, style) : label;
}

// The list holds pointers so that building it copies no strings; each must be non-null. An empty
// part is dropped together with its space: "Studio", "" and "build 4021" give "Studio build 4021".
std::string Joined(std::initializer_list<const std::string*> parts) {
    std::string text;
    for (const std::string* part : parts) {
        if (!part->empty()) {
            text += (text.empty() ? "" : " ") + *part;
        }
    }
    return text;
}

}  // namespace

ReportSummary SummaryOf(const KbLinkDecoder::LinkReport& report, const KbLinkTool::ReportStyle& style) {
    ReportSummary summary;
    summary.headCode = HeadErrorCode(report);
    // The chain may be missing or empty, and front() on an empty vector is undefined, so both are
    // tested before the head's text is taken.
    if (const std::vector<KbLinkDecoder::BlobRecord>* chain = report.Chain(); chain != nullptr && !chain->empty()) {
        summary.description = KbLinkTool::BlobWideText(chain->front().text);
    }
    summary.osName = FieldText(report, 1, style);
    summary.bitness = FieldText(report, 2, style);
    summary.osVersion = FieldText(report, 3, style);
    summary.language = FieldText(report, 4, style);
    summary.product = FieldText(report, 5, style);
    summary.version = FieldText(report, 8, style);
    summary.build = FieldText(report, 9, style);
    return summary;
}

std::string SummaryLine(const ReportSummary& summary) {
    // This part is never empty, so the line always begins with text and the loop below can put a
    // separator before each part it adds.
    const std::string code = summary.headCode ? HexText(*summary.headCode, 8) : std::string("no error code");
    // The word is added only to a build that exists; otherwise Joined would see a part that is not
    // empty and print a bare "build".
    const std::string build = summary.build.empty() ? std::string() : "build " + summary.build;
    std::string line = Joined({&code, &summary.description});
    // Spaces join the values within a group and a dot separates the groups, so a group with no
    // values leaves no stray dot. The list's strings live until the loop ends, which makes the
    // reference valid.
    for (const std::string& part : {Joined({&summary.product, &summary.version, &build}),
                                    Joined({&summary.osName, &summary.osVersion, &summary.bitness}),
                                    summary.language}) {
        if (!part.empty()) {
            line += " · " + part;
        }
    }
    return line;
}

ReportArticle ArticleForReport(const ArticleRules& rules, const KbLinkDecoder::LinkReport& report) {
    const LinkFacts facts = LinkFactsOf(report, {});
    ReportArticle article;
    if (const ArticleRule* rule = FindArticleRule(rules, facts)) {
        article.address = ArticleAddress(*rule, facts);
        article.ruleLine = rule->line;
        article.defaultRule = !rule->code.has_value();
    }
    return article;
}

// The code is written with a fixed eight digits, so 26 gives "code=0x0000001A".
std::string InsightsCodePath(std::uint32_t code) { return "/support/insights/code?code=" + HexText(code, 8); }

// There is no default label, so a compiler that warns of unhandled enumerators can point out a new
// fault. Until it has its own case, it is reported as UnknownForm.
PastedLinkProblem ProblemOf(KbLinkDecoder::DecodeFault fault) {
    using KbLinkDecoder::DecodeFault;
    switch (fault) {
        case DecodeFault::Truncated: return PastedLinkProblem::CutShort;
        case DecodeFault::DigestMismatch: return PastedLinkProblem::Changed;
        case DecodeFault::WrongBaseUrl: return PastedLinkProblem::OtherService;
        case DecodeFault::WrongKey: return PastedLinkProblem::OtherKey;
        case DecodeFault::NotBase64Url: return PastedLinkProblem::StrayCharacters;
        case DecodeFault::NotALink: return PastedLinkProblem::NoLinkAtAll;
        case DecodeFault::MalformedBlob:
        case DecodeFault::MalformedValue:
        case DecodeFault::Ambiguous:
        case DecodeFault::UnknownOrder: break;
    }
    return PastedLinkProblem::UnknownForm;
}

// The result is plain text with quotation marks in it and `baseUrl` inserted as given, so a caller
// that puts it into HTML has to escape it.
std::string ProblemWords(PastedLinkProblem problem, std::string_view baseUrl) {
    switch (problem) {
        case PastedLinkProblem::CutShort:
            return "The link is cut short: its end is missing. Mail programs often break a long link over two "
                   "lines and keep only the first; ask for the whole link, or paste the missing part at its end.";
        case PastedLinkProblem::Changed:
            return "The link was changed or cut short: its check value does not match the rest. One wrong, "
                   "missing or extra character is enough; compare it with what the user sent.";
        case PastedLinkProblem::OtherService:
            return "The link is for another service's address: this service reads the links that start with " +
                   std::string(baseUrl) +
                   ". It may come from another product, or from a test build made for another address.";
        case PastedLinkProblem::OtherKey:
            return "The link was made with another key: none of this service's keys opens it. It may come from "
                   "another product, or from a build whose key this service was not given.";
        case PastedLinkProblem::StrayCharacters:
            return "The text holds characters a link never has: a link's last part is only letters, digits, "
                   "\"-\", \"_\" and \"=\". It may have been typed by hand, or changed by the program it was sent "
                   "through.";
        case PastedLinkProblem::NoLinkAtAll:
            return "The text is not a link: a link starts with " + std::string(baseUrl) +
                   " and goes on with a long run of letters, digits, \"-\" and \"_\". Ask the user for the link "
                   "the program showed, copied whole.";
        case PastedLinkProblem::UnknownForm: break;
    }
    // This stands after the switch so that a value without a case still gets a text instead of
    // running off the end of the function.
    return "The link opens, but what it carries is not in a form this service reads: it may come from a newer "
           "version of the library, or have been damaged on its way.";
}

// The text is compared whole and not parsed as a number, so " 1252" or "01252" gives 0 and no
// other code page can be asked for.
unsigned CodePageOfField(std::string_view field) {
    if (field == "1252") {
        return 1252;
    }
    if (field == "28591") {
        return 28591;
    }
    return 0;
}

}  // namespace KbLinkServe
