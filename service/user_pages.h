// The pages a user sees after following a link: no article for the error, or
// a link that cannot be read. Written in the user's language where the service
// has a translation, and ending with the next step the operator configures.
#ifndef KB_LINK_SERVICE_USER_PAGES_H
#define KB_LINK_SERVICE_USER_PAGES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KbLinkServe {

enum class PageLanguage { English, German, French, Spanish, Japanese, SimplifiedChinese };

// The language tag for the page's lang attribute: "de", "zh-Hans".
const char* PageLanguageTag(PageLanguage language);

// The link's UI language (key 4 as a tag) when there is a translation for it,
// else the best of the request's Accept-Language ranges that has one, else
// English. Traditional Chinese is not taken for Simplified.
PageLanguage ChoosePageLanguage(const std::optional<std::string>& uiLanguage,
                                const std::vector<std::string>& acceptLanguage);

// The operator's --site-name, --home-url and --contact-url. An address that is
// not http, https (or, for the contact, mailto) is left off the page.
struct SiteLinks {
    std::string siteName;
    std::string homeUrl;
    std::string contactUrl;
};

// What the link says about where the error came from; empty when it does not.
struct ErrorOrigin {
    std::string product;  // key 5
    std::string version;  // key 8
    std::optional<std::uint32_t> code;
    std::string description;  // the head error's, in the application's language
};

// A page's language, title (plain text) and body (HTML, every text escaped,
// wrapped in an element carrying the lang attribute).
struct UserPage {
    PageLanguage language;
    std::string title;
    std::string bodyHtml;
};

UserPage NoArticleUserPage(PageLanguage language, const ErrorOrigin& origin, const SiteLinks& site);
UserPage DamagedLinkUserPage(PageLanguage language, const SiteLinks& site);

// The whole page, in the service's frame and style, its <html> element
// carrying the page's language.
std::string UserPageDocument(const UserPage& page);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_USER_PAGES_H
