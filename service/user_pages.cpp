/*
 * Builds the two pages a user sees when there is no article or the link is damaged.
 * ChoosePageLanguage picks a translation, NoArticleUserPage or DamagedLinkUserPage assembles a
 * title and an HTML body from its texts, and UserPageDocument makes the whole document of them.
 * Both pages end with the same next steps, made from the site's links. The translations are a
 * fixed table indexed by PageLanguage, so the order of the one must follow the other.
 */
#include "user_pages.h"

#include <utility>

#include "hex_text.h"
#include "language_tags.h"
#include "pages.h"

namespace KbLinkServe {
namespace {

using KbLinkRecord::HexText;

// The texts of the two pages in one language. {product}, {version}, {code} and
// {site} are filled with escaped values after the text itself is escaped.
struct PageTexts {
    // The translations fill these fields by position, so a field added or moved here must be added
    // or moved in every one of them. A field left out at the end would be a null pointer.
    const char* tag;
    const char* noArticleTitle;
    const char* noArticleLead;
    const char* errorCode;
    const char* origin;
    // Used when the version is empty, so that the sentence has no gap where {version} would stand.
    const char* originWithoutVersion;
    const char* damagedTitle;
    const char* damagedLead;
    const char* nextStep;
    const char* searchSite;
    // Used when the site has no name, for the same reason.
    const char* searchWithoutName;
    const char* askForHelp;
};

// In the order of PageLanguage.
const PageTexts Translations[] = {
    {"en", "No article for this error", "There is no article for this error yet.", "Error code {code}",
     "The error came from {product} {version}.", "The error came from {product}.", "This link is damaged",
     "The link could not be read. Copy it again from the application, in full.", "What you can do next:",
     "Search the {site} knowledge base", "Search the knowledge base", "Ask for help"},
    {"de", "Kein Artikel zu diesem Fehler", "Zu diesem Fehler gibt es noch keinen Artikel.", "Fehlercode {code}",
     "Der Fehler trat in {product} {version} auf.", "Der Fehler trat in {product} auf.",
     "Dieser Link ist beschädigt",
     "Der Link konnte nicht gelesen werden. Kopieren Sie ihn erneut vollständig aus der Anwendung.",
     "So geht es weiter:", "In der Wissensdatenbank von {site} suchen", "In der Wissensdatenbank suchen",
     "Hilfe anfordern"},
    {"fr", "Aucun article pour cette erreur", "Il n’existe pas encore d’article pour cette erreur.",
     "Code d’erreur {code}", "L’erreur provient de {product} {version}.", "L’erreur provient de {product}.",
     "Ce lien est endommagé",
     "Le lien n’a pas pu être lu. Copiez-le à nouveau, en entier, depuis l’application.",
     "Que faire ensuite :", "Rechercher dans la base de connaissances de {site}",
     "Rechercher dans la base de connaissances", "Demander de l’aide"},
    {"es", "No hay ningún artículo sobre este error", "Todavía no hay ningún artículo sobre este error.",
     "Código de error {code}", "El error procede de {product} {version}.", "El error procede de {product}.",
     "Este enlace está dañado",
     "No se pudo leer el enlace. Vuelva a copiarlo completo desde la aplicación.", "Qué puede hacer ahora:",
     "Buscar en la base de conocimientos de {site}", "Buscar en la base de conocimientos", "Pedir ayuda"},
    {"ja", "このエラーに関する記事はありません", "このエラーに関する記事はまだありません。", "エラー コード {code}",
     "このエラーは {product} {version} で発生しました。", "このエラーは {product} で発生しました。",
     "このリンクは破損しています",
     "リンクを読み取れませんでした。アプリケーションからリンク全体をもう一度コピーしてください。",
     "次にできること:", "{site} のナレッジ ベースを検索する", "ナレッジ ベースを検索する",
     "サポートに問い合わせる"},
    {"zh-Hans", "没有关于此错误的文章", "目前还没有关于此错误的文章。", "错误代码 {code}",
     "此错误来自 {product} {version}。", "此错误来自 {product}。", "此链接已损坏",
     "无法读取此链接。请从应用程序中重新完整复制该链接。", "接下来您可以：", "搜索 {site} 知识库", "搜索知识库",
     "寻求帮助"},
};

// The index is not checked: a language without its row in Translations would read past the end of
// the table.
const PageTexts& TextsOf(PageLanguage language) { return Translations[static_cast<int>(language)]; }

// The tags lookup may find for each translation. Simplified Chinese is also
// the Chinese of China and Singapore; plain "zh" is left out, so that a reader
// of Traditional Chinese ("zh-TW" shortens to "zh") is not given it.
const std::pair<const char*, PageLanguage> AvailableTags[] = {
    {"en", PageLanguage::English},     {"de", PageLanguage::German},
    {"fr", PageLanguage::French},      {"es", PageLanguage::Spanish},
    {"ja", PageLanguage::Japanese},    {"zh-Hans", PageLanguage::SimplifiedChinese},
    {"zh-CN", PageLanguage::SimplifiedChinese}, {"zh-SG", PageLanguage::SimplifiedChinese},
};

// LookupLanguage works on plain tags, so the tags are copied out of AvailableTags and the one it
// finds is mapped back through the same table. Several tags may lead to one translation, as
// "zh-CN" and "zh-SG" do.
std::optional<PageLanguage> TranslationFor(const std::vector<std::string>& ranges) {
    std::vector<std::string> tags;
    for (const auto& [tag, language] : AvailableTags) {
        tags.emplace_back(tag);
    }
    const std::optional<std::string> found = LookupLanguage(ranges, tags);
    if (!found) {
        return std::nullopt;
    }
    for (const auto& [tag, language] : AvailableTags) {
        // The comparison is exact, so a tag returned in another letter case would count as no
        // translation.
        if (*found == tag) {
            return language;
        }
    }
    return std::nullopt;
}

// The escaped text with each {name} replaced by its value, which is HTML
// already; one pass, so a value's own braces stay as they are.
std::string Fill(const char* text, const std::vector<std::pair<std::string, std::string>>& values) {
    // Escaping comes first because the values are markup: done after the filling, it would turn a
    // value's <code> element into visible text. The names are only braces and letters, which HTML
    // escaping leaves alone.
    const std::string escaped = Html(text);
    std::string filled;
    // The loop has no step of its own: each pass moves on by the length of a name or by one byte.
    // A name must therefore not be empty, or the loop would never end.
    for (std::size_t at = 0; at < escaped.size();) {
        bool replaced = false;
        for (const auto& [name, value] : values) {
            // Near the end of the text compare() takes only the characters that are left, so a
            // cut-off name does not match and nothing is read past the end.
            if (escaped.compare(at, name.size(), name) == 0) {
                filled += value;
                at += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // Text outside the names, including a name that has no value in the list, is copied
            // byte by byte and in order, which keeps multi-byte characters whole.
            filled += escaped[at++];
        }
    }
    return filled;
}

// Searching backwards from position 0 tests only the start, so a long text is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsWebAddress(const std::string& address) {
    const bool scheme = StartsWith(address, "https://") || StartsWith(address, "http://");
    const std::size_t host = scheme ? address.find("://") + 3 : 0;
    return scheme && address.size() > host && address[host] != '/' &&
           address.find_first_of(" \t\r\n") == std::string::npos;
}

bool IsContactAddress(const std::string& address) {
    // 7 is the length of "mailto:", so something has to follow it.
    return IsWebAddress(address) ||
           (StartsWith(address, "mailto:") && address.size() > 7 && address.find_first_of(" \t\r\n") == std::string::npos);
}

// The address is escaped here but the text is not: callers pass text that is HTML already.
std::string Link(const std::string& address, const std::string& textHtml) {
    return "<a href=\"" + Html(address) + "\">" + textHtml + "</a>";
}

std::string NextStepHtml(const PageTexts& texts, const SiteLinks& site) {
    std::string items;
    // An address that fails its test, an empty one included, drops only its own item; the other
    // can still appear.
    if (IsWebAddress(site.homeUrl)) {
        const std::string text = site.siteName.empty() ? Html(texts.searchWithoutName)
                                                       : Fill(texts.searchSite, {{"{site}", Html(site.siteName)}});
        items += "<li>" + Link(site.homeUrl, text) + "</li>\n";
    }
    if (IsContactAddress(site.contactUrl)) {
        items += "<li>" + Link(site.contactUrl, Html(texts.askForHelp)) + "</li>\n";
    }
    // The items are built before the heading so that a site with neither link gets no heading over
    // an empty list.
    if (items.empty()) {
        return {};
    }
    return "<h2>" + Html(texts.nextStep) + "</h2>\n<ul class=\"next-step\">\n" + items + "</ul>\n";
}

// The language is marked on the body itself, so it stays right wherever the fragment is placed.
std::string Wrapped(const PageTexts& texts, const std::string& bodyHtml) {
    return "<div lang=\"" + std::string(texts.tag) + "\">\n" + bodyHtml + "</div>\n";
}

}  // namespace

const char* PageLanguageTag(PageLanguage language) { return TextsOf(language).tag; }

PageLanguage ChoosePageLanguage(const std::optional<std::string>& uiLanguage,
                                const std::vector<std::string>& acceptLanguage) {
    // The UI language wins over the accepted ones whenever it has a translation. With "it-IT" and
    // an accepted "fr" there is none for Italian, so the page is French; if nothing matches, it is
    // English.
    if (uiLanguage) {
        if (const std::optional<PageLanguage> language = TranslationFor({*uiLanguage})) {
            return *language;
        }
    }
    return TranslationFor(acceptLanguage).value_or(PageLanguage::English);
}

UserPage NoArticleUserPage(PageLanguage language, const ErrorOrigin& origin, const SiteLinks& site) {
    const PageTexts& texts = TextsOf(language);
    std::string body = "<p>" + Html(texts.noArticleLead) + "</p>\n";
    // Code 0 is treated like no code at all. The description depends on the code and is left out
    // with it.
    if (origin.code && *origin.code != 0) {
        body += "<p>" + Fill(texts.errorCode, {{"{code}", "<code>" + HexText(*origin.code, 8) + "</code>"}}) + "</p>\n";
        if (!origin.description.empty()) {
            // The description is in the application's language, which the page may not share.
            body += "<p class=\"description\" lang=\"\">" + Html(origin.description) + "</p>\n";
        }
    }
    // A version without a product is not shown, since both origin sentences need the product's
    // name.
    if (!origin.product.empty()) {
        // Both values are passed in either case; the sentence without a version has no {version},
        // so the empty value is simply not used.
        const std::vector<std::pair<std::string, std::string>> values{{"{product}", Html(origin.product)},
                                                                      {"{version}", Html(origin.version)}};
        body += "<p class=\"origin\">" +
                Fill(origin.version.empty() ? texts.originWithoutVersion : texts.origin, values) + "</p>\n";
    }
    body += NextStepHtml(texts, site);
    // The title is the plain text of the table; only the body is HTML.
    return {language, texts.noArticleTitle, Wrapped(texts, body)};
}

UserPage DamagedLinkUserPage(PageLanguage language, const SiteLinks& site) {
    const PageTexts& texts = TextsOf(language);
    // Nothing about the error is shown here, because the link that would have told it could not be
    // read.
    const std::string body = "<p>" + Html(texts.damagedLead) + "</p>\n" + NextStepHtml(texts, site);
    return {language, texts.damagedTitle, Wrapped(texts, body)};
}

std::string UserPageDocument(const UserPage& page) {
    // The tag comes from the same table entry that Wrapped used, so the document and its body name
    // one language.
    return Page(page.title, page.bodyHtml, PageLanguageTag(page.language));
}

}  // namespace KbLinkServe
