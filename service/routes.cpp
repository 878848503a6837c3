/*
 * Builds the reply for each of the service's addresses from the shared Service and the request's
 * parts. The public route reads a token, picks an article by rule and redirects to it, or shows a
 * page to the user when the link is damaged or no rule matches; each of these ends is recorded as
 * a visit. The support routes decode a pasted link into an HTML or JSON report and record nothing.
 * The health routes report on the process and on the recorder's store. Failures to read a link
 * come back as results without a report, which each route checks before using it.
 */
#include "routes.h"

#include <ctime>

#include "language_tags.h"
#include "link_facts.h"
#include "link_report.h"
#include "pages.h"
#include "recorder.h"
#include "visit_store.h"

namespace KbLinkServe {
namespace {

// Both support routes read through here, so the HTML and JSON answers agree on what a pasted text
// means. Cleaning comes first because the text may hold more than the bare link.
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

// The pasted link's own visits in the store, looked up as the report is made.
ReportVisits LinkVisitsOf(const Service& service, const KbLinkDecoder::LinkReport& report, std::int64_t now) {
    ReportVisits visits;
    visits.kept = !service.storeUrl.empty();
    if (visits.kept) {
        try {
            const KbLinkStore::LinkSightings seen =
                KbLinkStore::SightingsOfLink(*KbLinkStore::OpenStore(service.storeUrl), report.queryText, now);
            // Set only after the lookup has returned; a StoreError skips it, and the report is
            // still shown, without counts.
            visits.readable = true;
            visits.visits = seen.visits;
            visits.firstHour = seen.firstHour;
            visits.lastHour = seen.lastHour;
        } catch (const KbLinkStore::StoreError&) {
            // The store's message may name its address; the page does not.
        }
    }
    return visits;
}

// A rule with a code counts as a specific article, one without as the default article, so the
// stored visits show how often the fallback was used.
KbLinkStore::Outcome ArticleOutcome(const ArticleRule* rule) {
    if (rule == nullptr) {
        return KbLinkStore::Outcome::NoArticle;
    }
    return rule->code ? KbLinkStore::Outcome::Article : KbLinkStore::Outcome::DefaultArticle;
}

}  // namespace

Reply ErrorCodeRoute(const Service& service, std::string_view token, std::string_view acceptLanguage) {
    // The token alone, read as a bare token: the base URL is whatever address
    // reached this service (behind a proxy, not necessarily the link's own).
    const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(token, service.settings);
    if (!result.report) {
        RecordVisit(service, nullptr, KbLinkStore::Outcome::DamagedLink, nullptr);
        // A damaged link yields no facts, so only the browser's Accept-Language can choose the
        // page's language.
        const PageLanguage language = ChoosePageLanguage(std::nullopt, AcceptLanguageRanges(acceptLanguage));
        return Reply{400, "text/html; charset=utf-8",
                     UserPageDocument(DamagedLinkUserPage(language, service.site)), {}};
    }
    const LinkFacts facts = LinkFactsOf(*result.report, acceptLanguage);
    const ArticleRule* rule = FindArticleRule(service.articles, facts);
    if (rule != nullptr) {
        const std::string article = ArticleAddress(*rule, facts);
        // The visit is recorded with the same address the redirect sends, so the two cannot
        // differ.
        RecordVisit(service, &*result.report, ArticleOutcome(rule), &article);
        return Reply{302, "text/html; charset=utf-8", Page("Moved", "<p>The article has moved.</p>\n"), article};
    }
    RecordVisit(service, &*result.report, KbLinkStore::Outcome::NoArticle, nullptr);
    // Here the link was readable, so its own UI language is passed along with the browser's
    // ranges.
    const PageLanguage language = ChoosePageLanguage(facts.uiLanguage, facts.acceptLanguage);
    return Reply{200, "text/html; charset=utf-8",
                 UserPageDocument(NoArticleUserPage(language, ErrorOriginOf(*result.report), service.site)), {}};
}

Reply SupportFormRoute() { return Reply{200, "text/html; charset=utf-8", SupportFormPage(), {}}; }

Reply SupportDecodeRoute(const Service& service, const PastedForm& pasted) {
    const KbLinkDecoder::ReadResult result = ReadPasted(service, pasted.link);
    if (!result.report) {
        // 422 marks text that was received but could not be decoded; the pasted text and code page
        // go back into the form so that the user need not enter them again.
        return Reply{422, "text/html; charset=utf-8",
                     SupportFaultPage(result.fault, result.message, pasted.link, pasted.codePage,
                                      service.settings.baseUrl),
                     {}};
    }
    // The view points at the service's article rules rather than copying them, so `service` must
    // outlive the rendering; the page is finished before this returns.
    ReportView view{service.labelledKeys, pasted.codePage, &service.articles, pasted.link, {}};
    view.visits = LinkVisitsOf(service, *result.report, std::time(nullptr));
    return Reply{200, "text/html; charset=utf-8", SupportReportPage(*result.report, view), {}};
}

Reply SupportDecodeJsonRoute(const Service& service, const PastedForm& pasted) {
    const KbLinkDecoder::ReadResult result = ReadPasted(service, pasted.link);
    if (!result.report) {
        const KbLinkRecord::Json fault{{"fault", KbLinkDecoder::FaultName(result.fault)},
                                       {"message", result.message}};
        return Reply{422, "application/json", fault.dump(2) + "\n", {}};
    }
    // The code page comes first here, whereas ReportView starts with the label flag; both are
    // filled by position.
    const KbLinkTool::ReportStyle style{pasted.codePage, service.labelledKeys};
    return Reply{200, "application/json", KbLinkTool::ReportJson(*result.report, style).dump(2) + "\n", {}};
}

// Looks at neither store nor recorder, so it answers 200 even while the store is down.
Reply HealthRoute() { return Reply{200, "text/plain; charset=utf-8", "ok\n", {}}; }

// Running without a recorder is a valid setup and answers 200. With one, an unreachable store
// gives 503 and adds `fault`, so a monitor can go by the status alone while the counters remain in
// the body.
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

Reply StyleRoute() { return Reply{200, "text/css; charset=utf-8", StyleSheet(), {}}; }

Reply StatusRoute(int status) { return Reply{status, "text/html; charset=utf-8", StatusPage(status), {}}; }

}  // namespace KbLinkServe
