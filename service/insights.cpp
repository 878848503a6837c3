/*
 * Turns rows of visit counts into ranks, shares and comparisons. A query string first becomes a
 * half-open span of seconds; the caller counts that span and the equally long one before it, and
 * both sets of rows meet in the ranking, which also looks up each code's article. Versions are
 * kept in a map ordered by one comparison, so a walk through it meets the earlier versions first.
 * Codes travel as numbers, with -1 for no error, and become text only at the edges.
 */
#include "insights.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "form_body.h"
#include "visit.h"

namespace KbLinkServe {
namespace {

using KbLinkStore::VisitCountRow;

// Ranks by visits, most first; equal counts share the better rank.
std::map<std::int64_t, int> Ranks(const std::vector<VisitCountRow>& rows) {
    std::vector<std::int64_t> counts;
    for (const VisitCountRow& row : rows) {
        counts.push_back(row.visits);
    }
    std::sort(counts.begin(), counts.end(), std::greater<>());
    std::map<std::int64_t, int> ranks;
    for (const VisitCountRow& row : rows) {
        // Sort and search both run in descending order, so this finds the first count equal to the
        // row's: visits 9, 5, 5, 2 give offsets 0, 1, 1, 3 and ranks 1, 2, 2, 4.
        const auto first = std::lower_bound(counts.begin(), counts.end(), row.visits, std::greater<>());
        ranks[row.number] = 1 + static_cast<int>(first - counts.begin());
    }
    return ranks;
}

}  // namespace

std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
    // A query string is written as a form body is.
    return UrlEncodedField(query, name);
}

std::optional<InsightsWindow> ParseWindow(std::string_view query, std::int64_t nowSeconds) {
    const std::optional<std::string> from = QueryValue(query, "from");
    const std::optional<std::string> to = QueryValue(query, "to");
    if (from || to) {
        // One day alone is refused, not completed, and once either is given a window= beside it is
        // not read.
        if (!from || !to) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> first = KbLinkStore::ParseDayText(*from);
        const std::optional<std::int64_t> last = KbLinkStore::ParseDayText(*to);
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        // The end is exclusive, so it is the start of the day after the last: the same day in from
        // and to gives one whole day.
        return InsightsWindow{*first * KbLinkStore::SecondsPerDay, (*last + 1) * KbLinkStore::SecondsPerDay,
                              *from + " to " + *to, "from=" + *from + "&to=" + *to};
    }
    const std::string window = QueryValue(query, "window").value_or("7d");
    const struct {
        const char* name;
        std::int64_t hours;
        const char* label;
    } windows[] = {{"24h", 24, "last 24 hours"}, {"7d", 7 * 24, "last 7 days"}, {"30d", 30 * 24, "last 30 days"}};
    for (const auto& known : windows) {
        if (window == known.name) {
            // The current hour counts in full: at 10:25 the 24h window runs from 11:00 yesterday
            // to 11:00 today.
            const std::int64_t end = KbLinkStore::HourStart(nowSeconds) + 3600;
            return InsightsWindow{end - known.hours * 3600, end, known.label, std::string("window=") + known.name};
        }
    }
    return std::nullopt;
}

// The end is the given window's start, so no hour falls in both. The query stays empty: this
// window is for counting, not for links.
InsightsWindow PreviousWindow(const InsightsWindow& window) {
    const std::int64_t length = window.toHour - window.fromHour;
    return InsightsWindow{window.fromHour - length, window.fromHour, "the window before", {}};
}

ArticleState ArticleStateOf(const ArticleRules& rules, std::int64_t code) {
    // The range is checked before the cast, which would otherwise cut a larger number down to
    // another code. Zero, -1 and larger numbers can only reach the default rule below.
    if (code > 0 && code <= 0xFFFFFFFF) {
        for (const ArticleRule* rule : rules.RulesFor(static_cast<std::uint32_t>(code))) {
            if (rule->code) {
                return ArticleState::Own;
            }
        }
    }
    for (const ArticleRule* rule : rules.RulesFor(std::nullopt)) {
        if (!rule->code) {
            return ArticleState::Default;
        }
    }
    return ArticleState::None;
}

const char* ArticleStateText(ArticleState state) {
    switch (state) {
        case ArticleState::Own: return "own";
        case ArticleState::Default: return "default";
        case ArticleState::None: break;
    }
    return "none";
}

std::vector<RankedCode> RankCodes(const std::vector<VisitCountRow>& current, const std::vector<VisitCountRow>& previous,
                                  std::int64_t total, const ArticleRules& rules) {
    const std::map<std::int64_t, int> ranks = Ranks(current);
    const std::map<std::int64_t, int> previousRanks = Ranks(previous);
    std::vector<RankedCode> ranked;
    for (const VisitCountRow& row : current) {
        RankedCode code;
        code.code = row.number;
        code.visits = row.visits;
        code.runs = row.runs;
        code.share = total > 0 ? static_cast<double>(row.visits) / static_cast<double>(total) : 0;
        // The ranks were built from these same rows, so at() finds every code; the previous window
        // may lack it and is searched with find instead.
        code.rank = ranks.at(row.number);
        if (const auto before = previousRanks.find(row.number); before != previousRanks.end()) {
            code.previousRank = before->second;
        }
        code.article = ArticleStateOf(rules, row.number);
        ranked.push_back(code);
    }
    std::sort(ranked.begin(), ranked.end(), [](const RankedCode& a, const RankedCode& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.code < b.code;
    });
    return ranked;
}

std::optional<int> RankChange(const RankedCode& code) {
    if (!code.previousRank) {
        return std::nullopt;
    }
    return *code.previousRank - code.rank;
}

// Orders the maps keyed by version, so it has to be a strict order. Two texts that parse to equal
// versions are told apart by their text; otherwise a map would merge them into one entry.
bool VersionBefore(const std::string& a, const std::string& b) {
    const std::optional<ProductVersion> x = ParseProductVersion(a);
    const std::optional<ProductVersion> y = ParseProductVersion(b);
    if (x && y) {
        return *x == *y ? a < b : *x < *y;
    }
    if (x || y) {
        return x.has_value();
    }
    return a < b;
}

std::vector<VersionChange> VersionChanges(const std::vector<VisitCountRow>& byCodeVersion) {
    std::map<std::string, std::set<std::int64_t>, bool (*)(const std::string&, const std::string&)> codesOf(
        VersionBefore);
    for (const VisitCountRow& row : byCodeVersion) {
        if (row.visits > 0) {
            codesOf[row.text].insert(row.number);
        }
    }
    std::vector<VersionChange> changes;
    std::set<std::int64_t> seenBefore;
    const std::set<std::int64_t>* previous = nullptr;
    // With codes A and B in 9.1, B and C in 9.2, and A in 9.3, version 9.2 has C new and A gone;
    // 9.3 has nothing new, since 9.1 had A, and B and C gone. The first numeric version has all
    // its codes new and none gone.
    for (const auto& [version, codes] : codesOf) {
        VersionChange change{version, {}, {}};
        const bool numeric = ParseProductVersion(version).has_value();
        for (const std::int64_t code : codes) {
            if (numeric && seenBefore.count(code) == 0) {
                change.newCodes.push_back(code);
            }
        }
        if (numeric && previous != nullptr) {
            for (const std::int64_t code : *previous) {
                if (codes.count(code) == 0) {
                    change.goneCodes.push_back(code);
                }
            }
        }
        // Done after both comparisons, or no code would ever be new. The pointer stays valid
        // because the map is not changed during the walk.
        if (numeric) {
            seenBefore.insert(codes.begin(), codes.end());
            previous = &codes;
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

std::vector<VisitCountRow> CausesBeneath(const std::vector<VisitCountRow>& byChain) {
    std::map<std::int64_t, VisitCountRow> counts;
    for (const VisitCountRow& chain : byChain) {
        std::set<std::int64_t> codes;  // once per visit, however often the chain repeats it
        std::string_view rest = chain.text;
        bool head = true;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('+'), rest.size());
            const std::optional<std::int64_t> code = ParseCodeLabel(rest.substr(0, end));
            // The head is skipped by position, not by value, so a head code that turns up again
            // further down counts as a cause. A part that does not parse is passed over.
            if (!head && code) {
                codes.insert(*code);
            }
            head = false;
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        for (const std::int64_t code : codes) {
            VisitCountRow& row = counts[code];
            row.number = code;
            row.visits += chain.visits;
        }
    }
    std::vector<VisitCountRow> rows;
    for (const auto& [code, row] : counts) {
        rows.push_back(row);
    }
    // The rows arrive in ascending code order from the map, and the stable sort keeps that order
    // among equal visits.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const VisitCountRow& a, const VisitCountRow& b) { return a.visits > b.visits; });
    return rows;
}

std::string CodeLabel(std::int64_t code) {
    if (code < 0) {
        return "(no error)";
    }
    char text[24];
    // Eight digits is the least width, not a limit: a code above 0xFFFFFFFF prints longer, and
    // ParseCodeLabel then refuses it.
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(code));
    return text;
}

std::optional<std::int64_t> ParseCodeLabel(std::string_view text) {
    if (text.size() != 10 || text.substr(0, 2) != "0x") {
        return std::nullopt;
    }
    std::int64_t code = 0;
    constexpr std::string_view kDigits = "0123456789ABCDEF";  // as the record's codes text writes them
    // Lowercase digits are refused. "0x0000001A" gives 1 * 16 + 10 = 26, and eight digits cannot
    // overflow the 64-bit result.
    for (const char c : text.substr(2)) {
        const std::size_t digit = kDigits.find(c);
        if (digit == std::string_view::npos) {
            return std::nullopt;
        }
        code = code * 16 + static_cast<std::int64_t>(digit);
    }
    return code;
}

}  // namespace KbLinkServe
