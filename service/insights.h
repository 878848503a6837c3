// What the insights pages make of the store's counts: the window a page
// shows, the ranking of head codes against the window before, which codes
// have an article, what a product version brought and took away, and the
// causes found beneath a code. Pure functions over the counts.
#ifndef KB_LINK_SERVICE_INSIGHTS_H
#define KB_LINK_SERVICE_INSIGHTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "article_rules.h"
#include "visit_store.h"

namespace KbLinkServe {

// The hours a page counts, fromHour <= hour < toHour, and how the page names them.
struct InsightsWindow {
    std::int64_t fromHour = 0;
    std::int64_t toHour = 0;
    std::string label;  // "last 7 days", "2026-12-01 to 2026-12-24"
    std::string query;  // the query text that asks for it again: "window=7d"
};

// "window=24h", "window=7d" (the default) or "window=30d": that many hours up
// to the end of the current hour; "from=YYYY-MM-DD&to=YYYY-MM-DD": those UTC
// days, both included. None for another value, or days in the wrong order.
std::optional<InsightsWindow> ParseWindow(std::string_view query, std::int64_t nowSeconds);

// The window of the same length just before.
InsightsWindow PreviousWindow(const InsightsWindow& window);

// The value of `name` in a query string ("a=1&b=2"), %XX and '+' decoded.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

// Whether a code has an article: a rule naming it (under any conditions),
// else a default rule, else none.
enum class ArticleState { Own, Default, None };
ArticleState ArticleStateOf(const ArticleRules& rules, std::int64_t code);
const char* ArticleStateText(ArticleState state);  // "own", "default", "none"

struct RankedCode {
    std::int64_t code = -1;  // -1: links without an error
    std::int64_t visits = 0;
    std::int64_t runs = 0;
    double share = 0;  // of all visits of the window, 0 to 1
    int rank = 0;      // 1 for the most visited; ties share a rank (1, 2, 2, 4)
    std::optional<int> previousRank;  // none: not seen in the window before
    ArticleState article = ArticleState::None;
};

// The codes of `current` (counts by code), ranked, with their rank in
// `previous`; `total` is the window's visits.
std::vector<RankedCode> RankCodes(const std::vector<KbLinkStore::VisitCountRow>& current,
                                  const std::vector<KbLinkStore::VisitCountRow>& previous, std::int64_t total,
                                  const ArticleRules& rules);

// The places a code went up since the window before (negative: down), or
// none for a code not seen then.
std::optional<int> RankChange(const RankedCode& code);

// What a product version changed, from the counts by code and version of all
// the store holds: codes never seen in an earlier version, and codes of the
// version before it that it no longer shows. Versions in numeric order; a
// version that is not MAJOR.MINOR comes after them, in text order, and is
// compared with none.
struct VersionChange {
    std::string version;
    std::vector<std::int64_t> newCodes;   // ascending
    std::vector<std::int64_t> goneCodes;  // ascending
};
std::vector<VersionChange> VersionChanges(const std::vector<KbLinkStore::VisitCountRow>& byCodeVersion);

// Versions ordered as VersionChanges orders them.
bool VersionBefore(const std::string& a, const std::string& b);

// The codes found beneath the head in the chains of one code's visits
// (counts by chain), each counted once per visit: number is the code; most
// frequent first, then by code. Runs are not summed: one run may show a code
// under several chains.
std::vector<KbLinkStore::VisitCountRow> CausesBeneath(const std::vector<KbLinkStore::VisitCountRow>& byChain);

// "0x0000001A", or "(no error)" for -1.
std::string CodeLabel(std::int64_t code);

// The code of "0x0000001A" (as the pages link it); none for another form.
std::optional<std::int64_t> ParseCodeLabel(std::string_view text);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_INSIGHTS_H
