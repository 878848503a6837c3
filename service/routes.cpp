#include "routes.h"

#include "language_tags.h"
#include "link_facts.h"
#include "link_report.h"
#include "pages.h"

namespace KbLinkServe {
namespace {

KbLinkDecoder::ReadResult ReadPasted(const Service& service, std::string_view pasted) {
    return KbLinkDecoder::TryReadLink(KbLinkDecoder::CleanPastedLink(pasted, service.settings.baseUrl),
                                      service.settings);
}

}  // namespace

Reply ErrorCodeRoute(const Service& service, std::string_view token, std::string_view acceptLanguage) {
    // The token alone, read as a bare token: the base URL is whatever address
    // reached this service (behind a proxy, not necessarily the link's own).
    const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(token, service.settings);
    if (!result.report) {
        const PageLanguage language = ChoosePageLanguage(std::nullopt, AcceptLanguageRanges(acceptLanguage));
        return Reply{400, "text/html; charset=utf-8",
                     UserPageDocument(DamagedLinkUserPage(language, service.site)), {}};
    }
    const LinkFacts facts = LinkFactsOf(*result.report, acceptLanguage);
    if (std::optional<std::string> article = FindArticle(service.articles, facts)) {
        return Reply{302, "text/html; charset=utf-8", Page("Moved", "<p>The article has moved.</p>\n"),
                     std::move(*article)};
    }
    const PageLanguage language = ChoosePageLanguage(facts.uiLanguage, facts.acceptLanguage);
    return Reply{200, "text/html; charset=utf-8",
                 UserPageDocument(NoArticleUserPage(language, ErrorOriginOf(*result.report), service.site)), {}};
}

Reply SupportFormRoute() { return Reply{200, "text/html; charset=utf-8", SupportFormPage(), {}}; }

Reply SupportDecodeRoute(const Service& service, const PastedForm& pasted) {
    const KbLinkDecoder::ReadResult result = ReadPasted(service, pasted.link);
    if (!result.report) {
        return Reply{422, "text/html; charset=utf-8",
                     SupportFaultPage(result.fault, result.message, pasted.link, pasted.codePage,
                                      service.settings.baseUrl),
                     {}};
    }
    const ReportView view{service.labelledKeys, pasted.codePage, &service.articles, pasted.link};
    return Reply{200, "text/html; charset=utf-8", SupportReportPage(*result.report, view), {}};
}

Reply SupportDecodeJsonRoute(const Service& service, const PastedForm& pasted) {
    const KbLinkDecoder::ReadResult result = ReadPasted(service, pasted.link);
    if (!result.report) {
        const KbLinkRecord::Json fault{{"fault", KbLinkDecoder::FaultName(result.fault)},
                                       {"message", result.message}};
        return Reply{422, "application/json", fault.dump(2) + "\n", {}};
    }
    const KbLinkTool::ReportStyle style{pasted.codePage, service.labelledKeys};
    return Reply{200, "application/json", KbLinkTool::ReportJson(*result.report, style).dump(2) + "\n", {}};
}

Reply HealthRoute() { return Reply{200, "text/plain; charset=utf-8", "ok\n", {}}; }

Reply StyleRoute() { return Reply{200, "text/css; charset=utf-8", StyleSheet(), {}}; }

Reply StatusRoute(int status) { return Reply{status, "text/html; charset=utf-8", StatusPage(status), {}}; }

}  // namespace KbLinkServe
