// Which article a link's head error goes to: the rules of the operator's
// article file, read and checked once at start, and the choice of the most
// specific rule for one link. docs/article-rules.md shows the order with
// examples.
#ifndef KB_LINK_SERVICE_ARTICLE_RULES_H
#define KB_LINK_SERVICE_ARTICLE_RULES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace KbLinkServe {

// A product version as key 8 writes it, major "." minor, compared as numbers:
// 12.10 comes after 12.9.
struct ProductVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

bool operator<(const ProductVersion& a, const ProductVersion& b);
bool operator==(const ProductVersion& a, const ProductVersion& b);

// "12.5", or "12" for 12.0; none for any other text.
std::optional<ProductVersion> ParseProductVersion(std::string_view text);

// One rule of the article file. A condition that is absent holds for every
// link; a link that lacks a fact a condition asks about does not match it.
struct ArticleRule {
    std::optional<std::uint32_t> code;     // none: the "default" rule, for every code
    std::optional<ProductVersion> from;    // inclusive
    std::optional<ProductVersion> before;  // exclusive
    std::optional<std::uint32_t> product;  // key 10
    std::optional<std::string> os;         // key 1
    std::vector<std::string> languages;    // fill {lang}; they never keep a rule from matching
    std::string article;                   // may hold {lang} when there are languages
    std::size_t line = 0;                  // where the rule starts in its file
};

// The rules in the file's order, indexed by code, because a redirect looks
// them up on every request and a file may hold thousands of codes.
class ArticleRules {
public:
    ArticleRules() = default;
    explicit ArticleRules(std::vector<ArticleRule> rules);

    const std::vector<ArticleRule>& Rules() const { return rules_; }

    // The rules naming `code`, then the default ones, each in the file's order.
    std::vector<const ArticleRule*> RulesFor(std::optional<std::uint32_t> code) const;

private:
    std::vector<ArticleRule> rules_;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> byCode_;
    std::vector<std::size_t> defaults_;
};

// What a link (and the request that brought it) tells about the article it
// wants.
struct LinkFacts {
    std::optional<std::uint32_t> headCode;  // 0 or none: only a default rule fits
    std::optional<ProductVersion> productVersion;
    std::optional<std::uint32_t> productNumber;
    std::optional<std::string> osName;
    std::optional<std::string> uiLanguage;    // key 4 as a language tag
    std::vector<std::string> acceptLanguage;  // the request's ranges, best first
};

// Reads both forms of the article file into one list: {"rules": [...]}, and
// the flat {"0x0000001A": "https://...", "default": "https://..."}. Throws
// ConfigError naming `name` and the line: for a repeated member, an unknown
// one, a value of the wrong form, a rule that can never match, and two rules
// that can match the same link with neither more specific than the other.
ArticleRules ParseArticleRules(std::string_view text, const std::string& name);

bool RuleMatches(const ArticleRule& rule, const LinkFacts& link);

// How `a` compares to `b` as rules for the same link: a rule naming a code
// beats "default"; then one naming a product number beats one without; then
// the narrower version range (lying inside the other's) wins; then one naming
// an OS beats one without.
enum class Specificity { MoreSpecific, LessSpecific, Equal, Incomparable };
Specificity CompareSpecificity(const ArticleRule& a, const ArticleRule& b);

// The most specific rule that matches, or none.
const ArticleRule* FindArticleRule(const ArticleRules& rules, const LinkFacts& link);

// The one of the rule's languages for {lang}: the best fit for the link's UI
// language, else for the request's Accept-Language, else the rule's first.
// Empty for a rule without languages.
std::string ArticleLanguage(const ArticleRule& rule, const LinkFacts& link);

// The address the rule gives this link, {lang} filled.
std::string ArticleAddress(const ArticleRule& rule, const LinkFacts& link);

// The article for a link, or none when no rule matches.
std::optional<std::string> FindArticle(const ArticleRules& rules, const LinkFacts& link);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_ARTICLE_RULES_H
