#include "link_facts.h"

#include <limits>
#include <string>

#include "language_tags.h"
#include "link_report.h"

namespace KbLinkServe {
namespace {

constexpr std::uint32_t KeyOsName = 1;
constexpr std::uint32_t KeyUiLanguage = 4;
constexpr std::uint32_t KeyProductText = 5;
constexpr std::uint32_t KeyProductVersion = 8;
constexpr std::uint32_t KeyProductNumber = 10;

// The first value of a key: a record's own fields come before what the
// library added to them.
const std::string* FieldValue(const KbLinkDecoder::LinkReport& report, std::uint32_t key) {
    for (const KbLinkDecoder::ReportRecord& entry : report.records) {
        if (entry.record.key == key) {
            return &entry.record.value;
        }
    }
    return nullptr;
}

std::optional<std::uint32_t> ParseNumber(std::string_view text, int base, std::size_t maxDigits) {
    const char* digits = base == 16 ? "0123456789ABCDEF" : "0123456789";
    if (text.empty() || text.size() > maxDigits || text.find_first_not_of(digits) != std::string_view::npos) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(std::string(text), nullptr, base);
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
    if (const std::string* version = FieldValue(report, KeyProductVersion)) {
        facts.productVersion = ParseProductVersion(*version);
    }
    if (const std::string* number = FieldValue(report, KeyProductNumber)) {
        facts.productNumber = ParseNumber(*number, 10, 10);
    }
    if (const std::string* os = FieldValue(report, KeyOsName)) {
        facts.osName = *os;
    }
    if (const std::string* language = FieldValue(report, KeyUiLanguage)) {
        facts.uiLanguage = LanguageTagOfKeyText(*language);
    }
    facts.acceptLanguage = AcceptLanguageRanges(acceptLanguage);
    return facts;
}

ErrorOrigin ErrorOriginOf(const KbLinkDecoder::LinkReport& report) {
    ErrorOrigin origin;
    // The product's name is in the application's code page; bytes that are not
    // UTF-8 are shown as the support report shows them.
    if (const std::string* product = FieldValue(report, KeyProductText)) {
        origin.product = KbLinkTool::NarrowText(*product, KbLinkTool::ReportStyle{});
    }
    if (const std::string* version = FieldValue(report, KeyProductVersion)) {
        origin.version = KbLinkTool::NarrowText(*version, KbLinkTool::ReportStyle{});
    }
    origin.code = HeadErrorCode(report);
    if (const std::vector<KbLinkDecoder::BlobRecord>* chain = report.Chain(); chain != nullptr && !chain->empty()) {
        origin.description = KbLinkTool::BlobWideText(chain->front().text);
    }
    return origin;
}

}  // namespace KbLinkServe
