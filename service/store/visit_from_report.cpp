#include "visit_from_report.h"

#include <cstdio>

#include "run_hash.h"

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

std::string ValueOr(const KbLinkDecoder::LinkReport& report, std::uint32_t key) {
    const std::string* value = report.FirstValue(key);
    return value == nullptr ? std::string() : *value;
}

}  // namespace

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
    const std::vector<std::uint32_t> codes = report->ChainCodes();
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
    pending.linkHash = LinkTextHash(report->queryText);
    return pending;
}

}  // namespace KbLinkStore
