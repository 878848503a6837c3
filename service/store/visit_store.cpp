/*
 * Opens a store by its address, counts visits over a time window and finds the recent sightings of
 * one link. A count splits its window into whole days that already have day counts and stretches
 * that must be read from the visits, then adds the rows of both under one key. Sightings are
 * looked up day by day, because a link's digest depends on that day's key.
 */
#include "visit_store.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "postgres_store.h"
#include "run_hash.h"
#include "sqlite_store.h"

namespace KbLinkStore {
namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsPostgresUrl(const std::string& url) {
    return StartsWith(url, "postgresql://") || StartsWith(url, "postgres://");
}

}  // namespace

// ByOs gives "count_by_os", or "count_by_os_of_code" when the count is limited to one head code.
std::string VisitCountStatement(VisitCount by, bool ofCode) {
    const char* name = "all";
    switch (by) {
        case VisitCount::All: name = "all"; break;
        case VisitCount::ByCode: name = "code"; break;
        case VisitCount::ByDay: name = "day"; break;
        case VisitCount::ByVersion: name = "version"; break;
        case VisitCount::ByCodeVersion: name = "code_version"; break;
        case VisitCount::ByOs: name = "os"; break;
        case VisitCount::ByLanguage: name = "language"; break;
        case VisitCount::ByEdition: name = "edition"; break;
        case VisitCount::ByChain: name = "chain"; break;
    }
    return std::string("count_by_") + name + (ofCode ? "_of_code" : "");
}

// Picks the kind of day counts that can answer a count. A head code needs a kind that includes it:
// ByOs is "os" without one and "code-os" with one. ByDay has no kind of its own, since Count asks
// SumDayCounts for the split by day with a separate argument.
std::string DayCountKind(VisitCount by, bool ofCode) {
    const char* name = "";
    switch (by) {
        case VisitCount::All:
        case VisitCount::ByDay: return ofCode ? "code" : "all";
        case VisitCount::ByCode: return "code";
        case VisitCount::ByVersion:
        case VisitCount::ByCodeVersion: name = "version"; break;
        case VisitCount::ByOs: name = "os"; break;
        case VisitCount::ByLanguage: name = "language"; break;
        case VisitCount::ByEdition: name = "edition"; break;
        case VisitCount::ByChain: name = "chain"; break;
    }
    return std::string(ofCode || by == VisitCount::ByCodeVersion ? "code-" : "") + name;
}

// Covers the window without gaps or overlaps. Counted parts are in day numbers, the others in Unix
// seconds, and both exclude their end. From 36000 to 259200 with days 1 and 2 counted, the parts
// are seconds 36000 to 86400, then days 1 to 3. An empty window has no parts.
std::vector<WindowPart> SplitWindow(std::int64_t fromHour, std::int64_t toHour,
                                    const std::vector<std::int64_t>& countedDays) {
    std::vector<WindowPart> parts;
    std::int64_t at = fromHour;  // the first hour not in a part yet
    const auto add = [&parts](bool counted, std::int64_t from, std::int64_t to) {
        if (!parts.empty() && parts.back().counted == counted && parts.back().to == from) {
            parts.back().to = to;
        } else {
            parts.push_back({counted, from, to});
        }
    };
    for (const std::int64_t day : countedDays) {
        const std::int64_t start = day * SecondsPerDay;
        // Day counts cannot be divided, so a day only partly inside the window is left to the
        // visits. `at` also passes over a repeated or out-of-order day, which would otherwise be
        // counted twice.
        if (start < at || start + SecondsPerDay > toHour) {
            continue;  // cut by the window (or before a day already taken)
        }
        if (start > at) {
            add(false, at, start);
        }
        add(true, day, day + 1);
        at = start + SecondsPerDay;
    }
    if (at < toHour) {
        add(false, at, toHour);
    }
    return parts;
}

std::vector<VisitCountRow> CountVisits(VisitStore& store, VisitCount by, std::int64_t fromHour, std::int64_t toHour,
                                       std::optional<std::int64_t> headCode) {
    return VisitCounter(store).Count(by, fromHour, toHour, headCode);
}

std::vector<VisitCountRow> VisitCounter::Count(VisitCount by, std::int64_t fromHour, std::int64_t toHour,
                                               std::optional<std::int64_t> headCode) {
    VisitStore& store = store_;
    // Keeps each answer under its full set of arguments, so the same range is not read from the
    // visits again while the entry stays in read_. Visits stored in the meantime do not show in
    // it.
    const auto fromVisits = [&](std::int64_t from, std::int64_t to) -> const std::vector<VisitCountRow>& {
        const auto key = std::make_tuple(by, from, to, headCode);
        auto known = read_.find(key);
        if (known == read_.end()) {
            known = read_.emplace(key, store.CountVisitsBy(by, from, to, headCode)).first;
        }
        return known->second;
    };
    // SplitWindow would give no parts here, so the store's own statement decides what an empty
    // count looks like.
    if (toHour <= fromHour) {
        return fromVisits(fromHour, toHour);
    }
    // Taking one second off keeps a window that ends at midnight from reaching into the next day:
    // 259200 gives day 2, and the end passed is 3.
    const std::vector<WindowPart> parts = SplitWindow(
        fromHour, toHour,
        store.CountedDays(DayNumber(fromHour), DayNumber(toHour - 1) + 1));
    if (parts.size() == 1 && !parts.front().counted) {
        return fromVisits(fromHour, toHour);
    }
    // The counts without a code in their key come from a kind that has one:
    // their number is none, as the visits' statements give it.
    const bool keyHasCode = by == VisitCount::ByCode || by == VisitCount::ByCodeVersion;
    std::map<std::tuple<std::int64_t, std::string, std::string>, std::pair<std::int64_t, std::int64_t>> sums;
    for (const WindowPart& part : parts) {
        const std::vector<VisitCountRow> rows =
            part.counted ? store.SumDayCounts(DayCountKind(by, headCode.has_value()), by == VisitCount::ByDay,
                                              part.from, part.to, headCode)
                         : fromVisits(part.from, part.to);
        for (const VisitCountRow& row : rows) {
            const std::int64_t number = part.counted && !keyHasCode && by != VisitCount::ByDay ? -1 : row.number;
            // Rows with the same key in several parts become one. Runs can be added too: parts
            // meet only at UTC midnight and a run's hash is made under its day's key, so no run
            // falls into two parts.
            auto& sum = sums[{number, row.text, row.detail}];
            sum.first += row.visits;
            sum.second += row.runs;
        }
    }
    std::vector<VisitCountRow> rows;
    // The map yields its keys in ascending order, which the stable sort below keeps among rows
    // with equal visits.
    for (const auto& [key, sum] : sums) {
        if (sum.first > 0 || by == VisitCount::All) {
            rows.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), sum.first, sum.second});
        }
    }
    // A total has a row even when no part returned one.
    if (by == VisitCount::All && rows.empty()) {
        rows.push_back({-1, "", "", 0, 0});
    }
    // As the statements order them: the most visited first, then by key.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const VisitCountRow& a, const VisitCountRow& b) { return a.visits > b.visits; });
    return rows;
}

LinkSightings SightingsOfLink(VisitStore& store, std::string_view linkText, std::int64_t now) {
    const std::string hash = LinkTextHash(linkText);
    LinkSightings all;
    const std::int64_t today = DayNumber(now);
    // Covers yesterday and today in UTC; a day whose key is gone is skipped, as its digests can no
    // longer be made.
    for (const std::int64_t day : {today - 1, today}) {
        const std::optional<std::string> key = store.KeptRunKey(day);
        if (!key || hash.empty()) {
            continue;
        }
        const LinkSightings seen =
            store.VisitsOfLink(LinkDigest(*key, hash), day * SecondsPerDay, (day + 1) * SecondsPerDay);
        if (seen.visits > 0) {
            // The first day with sightings sets firstHour outright, so its initial value never
            // enters the minimum. all.visits tells whether such a day came before, so it must be
            // raised last.
            all.firstHour = all.visits > 0 ? std::min(all.firstHour, seen.firstHour) : seen.firstHour;
            all.lastHour = std::max(all.lastHour, seen.lastHour);
            all.visits += seen.visits;
        }
    }
    return all;
}

// Accepts the same addresses as OpenStore, so the two must change together. "sqlite:" without a
// path is refused, and so is "none", which StartRecorder and ExportVisits handle before opening a
// store.
bool IsStoreUrl(const std::string& url) {
    return (StartsWith(url, "sqlite:") && url.size() > 7) || IsPostgresUrl(url);
}

std::unique_ptr<VisitStore> OpenStore(const std::string& url) {
    if (StartsWith(url, "sqlite:") && url.size() > 7) {
        // Drops the seven characters of "sqlite:", so "sqlite:visits.db" opens "visits.db". A
        // PostgreSQL address is passed on whole.
        return OpenSqliteStore(url.substr(7));
    }
    if (IsPostgresUrl(url)) {
        return OpenPostgresStore(url);
    }
    throw StoreError("a store is sqlite:PATH, a postgresql:// address or none");
}

}  // namespace KbLinkStore
