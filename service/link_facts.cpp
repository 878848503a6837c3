/*
 * Reduces a decoded report to two small structs: the facts that choose an article and a language,
 * and the origin of the error as text to show. Each key is looked up by itself, and a missing one
 * leaves its field at its default, so a partial link still gives a result. Both structs take their
 * code from HeadErrorCode and therefore agree on which error the link is about.
 */
#include "link_facts.h"

#include <limits>
#include <string>

#include "language_tags.h"
#include "link_report.h"

namespace KbLinkServe {
namespace {

using KbLinkDecoder::KeyOsName;
using KbLinkDecoder::KeyUiLanguage;
using KbLinkDecoder::KeyProductText;
using KbLinkDecoder::KeyProductVersion;
using KbLinkDecoder::KeyProductNumber;

std::optional<std::uint32_t> ParseNumber(std::string_view text, int base, std::size_t maxDigits) {
    const char* digits = base == 16 ? "0123456789ABCDEF" : "0123456789";
    // The digit check must come before the conversion, since std::stoull would also accept leading
    // blanks and a sign. The length limit keeps the value within its range: ten decimal digits
    // always fit 64 bits.
    if (text.empty() || text.size() > maxDigits || text.find_first_not_of(digits) != std::string_view::npos) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(std::string(text), nullptr, base);
    // Ten digits can still exceed 32 bits: "4294967295" passes, "4294967296" does not.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> HeadErrorCode(const KbLinkDecoder::LinkReport& report) {
    const std::vector<std::uint32_t> codes = report.ChainCodes();
    if (codes.empty()) {
        return std::nullopt;
    }
    return codes.front();
}

LinkFacts LinkFactsOf(const KbLinkDecoder::LinkReport& report, std::string_view acceptLanguage) {
    LinkFacts facts;
    facts.headCode = HeadErrorCode(report);
    if (const std::string* version = report.FirstValue(KeyProductVersion)) {
        facts.productVersion = ParseProductVersion(*version);
    }
    if (const std::string* number = report.FirstValue(KeyProductNumber)) {
        facts.productNumber = ParseNumber(*number, 10, 10);
    }
    if (const std::string* os = report.FirstValue(KeyOsName)) {
        // The name is copied as it stands, with no check of its form here.
        facts.osName = *os;
    }
    if (const std::string* language = report.FirstValue(KeyUiLanguage)) {
        facts.uiLanguage = LanguageTagOfKeyText(*language);
    }
    facts.acceptLanguage = AcceptLanguageRanges(acceptLanguage);
    return facts;
}

ErrorOrigin ErrorOriginOf(const KbLinkDecoder::LinkReport& report) {
    ErrorOrigin origin;
    // The product's name is in the application's code page; bytes that are not
    // UTF-8 are shown as the support report shows them.
    if (const std::string* product = report.FirstValue(KeyProductText)) {
        origin.product = KbLinkTool::NarrowText(*product, KbLinkTool::ReportStyle{});
    }
    // The version stays display text here, while LinkFactsOf passes the same key's value through
    // ParseProductVersion.
    if (const std::string* version = report.FirstValue(KeyProductVersion)) {
        origin.version = KbLinkTool::NarrowText(*version, KbLinkTool::ReportStyle{});
    }
    origin.code = HeadErrorCode(report);
    // The description comes from the chain alone. When the chain is absent or empty it stays
    // unset, even if HeadErrorCode found a code elsewhere.
    if (const std::vector<KbLinkDecoder::BlobRecord>* chain = report.Chain(); chain != nullptr && !chain->empty()) {
        origin.description = KbLinkTool::BlobWideText(chain->front().text);
    }
    return origin;
}

}  // namespace KbLinkServe
