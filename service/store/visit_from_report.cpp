#include "visit_from_report.h"

#include <cstdio>

namespace KbLinkStore {
namespace {

constexpr std::uint32_t KeyOsName = 1;
constexpr std::uint32_t KeyOsBitness = 2;
constexpr std::uint32_t KeyOsVersion = 3;
constexpr std::uint32_t KeyUiLanguage = 4;
constexpr std::uint32_t KeyProductText = 5;
constexpr std::uint32_t KeyProductExtraText = 6;
constexpr std::uint32_t KeyProductVersion = 8;
constexpr std::uint32_t KeyProductBuild = 9;
constexpr std::uint32_t KeyProductNumber = 10;
constexpr std::uint32_t KeyInstanceId = 14;
constexpr std::uint32_t KeyErrorCodes = 15;

// The first value under `key`; a link from a stored record carries each key once.
const std::string* Value(const KbLinkDecoder::LinkReport& report, std::uint32_t key) {
    for (const KbLinkDecoder::ReportRecord& record : report.records) {
        if (record.record.key == key) {
            return &record.record.value;
        }
    }
    return nullptr;
}

std::string ValueOr(const KbLinkDecoder::LinkReport& report, std::uint32_t key) {
    const std::string* value = Value(report, key);
    return value == nullptr ? std::string() : *value;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "0x" and one to eight hexadecimal digits.
std::optional<std::uint32_t> ParseCode(const std::string& text) {
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return std::nullopt;
    }
    for (std::size_t i = 2; i < text.size(); ++i) {
        if (!IsHexDigit(text[i])) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(std::stoul(text.substr(2), nullptr, 16));
}

std::vector<std::uint32_t> ParseCodesText(const std::string& text) {
    std::vector<std::uint32_t> codes;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t plus = std::min(text.find('+', start), text.size());
        const std::optional<std::uint32_t> code = ParseCode(text.substr(start, plus - start));
        if (!code) {
            return {};
        }
        codes.push_back(*code);
        start = plus + 1;
    }
    return codes;
}

}  // namespace

std::vector<std::uint32_t> ReportCodes(const KbLinkDecoder::LinkReport& report) {
    std::vector<std::uint32_t> codes;
    if (const std::vector<KbLinkDecoder::BlobRecord>* chain = report.Chain()) {
        for (const KbLinkDecoder::BlobRecord& record : *chain) {
            codes.push_back(record.code);
        }
        return codes;
    }
    const std::string* text = Value(report, KeyErrorCodes);
    return text == nullptr ? codes : ParseCodesText(*text);
}

std::string CodesText(const std::vector<std::uint32_t>& codes) {
    std::string text;
    for (std::uint32_t code : codes) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
        text += (text.empty() ? "" : "+") + std::string(hex);
    }
    return text;
}

PendingVisit VisitFromReport(const KbLinkDecoder::LinkReport* report, Outcome outcome, const std::string& article,
                             std::int64_t now) {
    PendingVisit pending;
    pending.at = now;
    pending.visit.hour = HourStart(now);
    pending.visit.outcome = outcome;
    if (report == nullptr) {
        return pending;
    }
    Visit& visit = pending.visit;
    visit.article = article;
    const std::vector<std::uint32_t> codes = ReportCodes(*report);
    visit.codes = CodesText(codes);
    if (!codes.empty()) {
        visit.headCode = codes.front();
    }
    visit.productVersion = ValueOr(*report, KeyProductVersion);
    visit.productBuild = ValueOr(*report, KeyProductBuild);
    visit.productText = ValueOr(*report, KeyProductText);
    visit.extraText = ValueOr(*report, KeyProductExtraText);
    visit.productNumber = ValueOr(*report, KeyProductNumber);
    visit.osName = ValueOr(*report, KeyOsName);
    visit.osVersion = ValueOr(*report, KeyOsVersion);
    visit.osBitness = ValueOr(*report, KeyOsBitness);
    visit.uiLanguage = ValueOr(*report, KeyUiLanguage);
    pending.instanceId = ValueOr(*report, KeyInstanceId);
    return pending;
}

}  // namespace KbLinkStore
