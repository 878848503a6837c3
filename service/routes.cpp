#include "routes.h"

#include "link_report.h"
#include "pages.h"
#include "recorder.h"

namespace KbLinkServe {
namespace {

std::optional<std::uint32_t> HeadCode(const KbLinkDecoder::LinkReport& report) {
    const std::vector<std::uint32_t> codes = report.ChainCodes();
    if (codes.empty()) {
        return std::nullopt;
    }
    return codes.front();
}

KbLinkDecoder::ReadResult ReadPasted(const Service& service, std::string_view pasted) {
    return KbLinkDecoder::TryReadLink(KbLinkDecoder::CleanPastedLink(pasted, service.settings.baseUrl),
                                      service.settings);
}

// Hands the visit to the recorder, which never waits on the store.
void RecordVisit(const Service& service, const KbLinkDecoder::LinkReport* report, KbLinkStore::Outcome outcome,
                 const std::string* article) {
    if (service.recorder) {
        service.recorder->Record(report, outcome, article == nullptr ? std::string() : *article);
    }
}

KbLinkStore::Outcome ArticleOutcome(const ArticleMap& articles, const std::string* article) {
    if (article == nullptr) {
        return KbLinkStore::Outcome::NoArticle;
    }
    return articles.fallback && article == &*articles.fallback ? KbLinkStore::Outcome::DefaultArticle
                                                               : KbLinkStore::Outcome::Article;
}

}  // namespace

Reply ErrorCodeRoute(const Service& service, std::string_view token) {
    // The token alone, read as a bare token: the base URL is whatever address
    // reached this service (behind a proxy, not necessarily the link's own).
    const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(token, service.settings);
    if (!result.report) {
        RecordVisit(service, nullptr, KbLinkStore::Outcome::DamagedLink, nullptr);
        return Reply{400, "text/html; charset=utf-8", DamagedLinkPage(), {}};
    }
    const std::string* article = service.articles.Find(HeadCode(*result.report));
    RecordVisit(service, &*result.report, ArticleOutcome(service.articles, article), article);
    if (article != nullptr) {
        return Reply{302, "text/html; charset=utf-8", Page("Moved", "<p>The article has moved.</p>\n"), *article};
    }
    return Reply{200, "text/html; charset=utf-8", NoArticlePage(*result.report), {}};
}

Reply SupportFormRoute() { return Reply{200, "text/html; charset=utf-8", SupportFormPage(), {}}; }

Reply SupportDecodeRoute(const Service& service, std::string_view pasted) {
    const KbLinkDecoder::ReadResult result = ReadPasted(service, pasted);
    if (!result.report) {
        return Reply{422, "text/html; charset=utf-8", SupportFaultPage(result.fault, result.message), {}};
    }
    return Reply{200, "text/html; charset=utf-8", SupportReportPage(*result.report, service.labelledKeys), {}};
}

Reply SupportDecodeJsonRoute(const Service& service, std::string_view pasted) {
    const KbLinkDecoder::ReadResult result = ReadPasted(service, pasted);
    if (!result.report) {
        const KbLinkRecord::Json fault{{"fault", KbLinkDecoder::FaultName(result.fault)},
                                       {"message", result.message}};
        return Reply{422, "application/json", fault.dump(2) + "\n", {}};
    }
    const KbLinkTool::ReportStyle style{0, service.labelledKeys};
    return Reply{200, "application/json", KbLinkTool::ReportJson(*result.report, style).dump(2) + "\n", {}};
}

Reply HealthRoute() { return Reply{200, "text/plain; charset=utf-8", "ok\n", {}}; }

Reply HealthStoreRoute(const Service& service) {
    if (!service.recorder) {
        return Reply{200, "application/json", KbLinkRecord::Json{{"store", "none"}}.dump(2) + "\n", {}};
    }
    const KbLinkStore::StoreHealth health = service.recorder->Health();
    KbLinkRecord::Json body{{"reachable", health.reachable},
                            {"stored", health.stored},
                            {"dropped", health.dropped},
                            {"queued", health.queued}};
    if (!health.reachable) {
        body["fault"] = health.fault;
    }
    return Reply{health.reachable ? 200 : 503, "application/json", body.dump(2) + "\n", {}};
}

Reply StyleRoute() { return Reply{200, "text/css; charset=utf-8", std::string(StyleSheet()), {}}; }

Reply StatusRoute(int status) { return Reply{status, "text/html; charset=utf-8", StatusPage(status), {}}; }

}  // namespace KbLinkServe
