/*
 * Builds the pending visit from the route's decision and the link's report. The visit's own fields
 * are copied from the report by key, while the instance ID and a hash of the link's text are set
 * beside the visit, not in it. Without a report only the time and the outcome are filled in.
 */
#include "visit_from_report.h"

#include <cstdio>

#include "run_hash.h"

namespace KbLinkStore {
namespace {

using KbLinkDecoder::KeyOsName;
using KbLinkDecoder::KeyOsBitness;
using KbLinkDecoder::KeyOsVersion;
using KbLinkDecoder::KeyUiLanguage;
using KbLinkDecoder::KeyProductText;
using KbLinkDecoder::KeyProductExtraText;
using KbLinkDecoder::KeyProductVersion;
using KbLinkDecoder::KeyProductBuild;
using KbLinkDecoder::KeyProductNumber;
using KbLinkDecoder::KeyInstanceId;

// A key the report lacks and a key with an empty value both come out as empty text.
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
        // The separator goes before each code but the first, so an empty list gives empty text.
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
    // Returns before the article is set, so an article passed with a null report is dropped.
    if (report == nullptr) {
        return pending;
    }
    Visit& visit = pending.visit;
    visit.article = article;
    const std::vector<std::uint32_t> codes = report->ChainCodes();
    visit.codes = CodesText(codes);
    // Without codes headCode stays unset, which keeps "no code" apart from a code of 0.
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
    // Only the hash is kept here, not the text itself.
    pending.linkHash = LinkTextHash(report->queryText);
    return pending;
}

}  // namespace KbLinkStore
