// The insights counts against both stores filled with a known fixture: every
// count equals the one computed here from the fixture itself, both stores give
// the same, the SQLite plans use the indexes, and the pages' tables and their
// CSV and JSON carry those numbers.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "insights.h"
#include "insights_fixture.h"
#include "routes.h"
#include "sql_text.h"
#include "store_fixture.h"
#include "table_export.h"

namespace KbLinkStoreTest {
namespace {

using namespace KbLinkStore;
using KbLinkServe::NumberText;

constexpr int kDays = 20;
// The end is exclusive: windows in these tests are half-open, so a visit at kEnd itself would fall
// outside. It is a midnight, so kEnd / 86400 numbers the first day after the fixture and kEnd /
// 86400 - 1 its last day.
const std::int64_t kEnd = kFixtureStart + kDays * 86400;

// Built on the first call and then shared by the tests in this process, so it is handed out as
// const; a test that needs other runs or hours changes a copy. It holds 4010 visits, 4000 drawn
// and ten placed.
const std::vector<Visit>& Fixture() {
    static const std::vector<Visit> visits = InsightsFixture(20261225, 4000, kDays);
    return visits;
}

void Fill(VisitStore& store) {
    const std::vector<Visit>& visits = Fixture();
    // Batches of 500: eight full ones and a ninth with the ten placed visits. std::min keeps the
    // last batch from running past the end.
    for (std::size_t at = 0; at < visits.size(); at += 500) {
        store.Insert(std::vector<Visit>(visits.begin() + static_cast<std::ptrdiff_t>(at),
                                        visits.begin() + static_cast<std::ptrdiff_t>(std::min(at + 500, visits.size()))));
    }
}

// The key of a visit under a count, as the statements are meant to group.
std::tuple<std::int64_t, std::string, std::string> KeyOf(const Visit& visit, VisitCount by) {
    // The code is widened to 64 bits, which leaves -1 free to mean a visit without an error code.
    // The same -1 fills the number in groupings that have none, so a key is always complete and
    // comparable.
    const std::int64_t code = visit.headCode ? static_cast<std::int64_t>(*visit.headCode) : -1;
    switch (by) {
        case VisitCount::All: return {-1, "", ""};
        case VisitCount::ByCode: return {code, "", ""};
        case VisitCount::ByDay: return {visit.hour / 86400, "", ""};
        case VisitCount::ByVersion: return {-1, visit.productVersion, ""};
        case VisitCount::ByCodeVersion: return {code, visit.productVersion, ""};
        case VisitCount::ByOs: return {-1, visit.osName, visit.osBitness};
        case VisitCount::ByLanguage: return {-1, visit.uiLanguage, ""};
        case VisitCount::ByEdition: return {-1, visit.productNumber, ""};
        case VisitCount::ByChain: return {-1, visit.codes, ""};
    }
    // Reached only by a value outside the enumerators above. A new enumerator needs its own case,
    // or its visits would all fall under one empty key.
    return {};
}

// The count computed from a set of visits, sorted by key.
std::vector<VisitCountRow> ExpectedIn(const std::vector<Visit>& visits, VisitCount by, std::int64_t fromHour,
                                      std::int64_t toHour, std::optional<std::int64_t> code) {
    // Each key holds its visits and the set of its runs, so a run with five visits adds five to
    // the first and one to the second. The map also keeps the keys in the order SortedByKey gives,
    // which lets the two results be compared row by row.
    std::map<std::tuple<std::int64_t, std::string, std::string>, std::pair<std::int64_t, std::set<std::string>>> counts;
    for (const Visit& visit : visits) {
        // The start belongs to the window and the end does not, so adjoining windows never share a
        // visit. With a code asked for, a visit without one is left out too.
        if (visit.hour < fromHour || visit.hour >= toHour ||
            (code && (!visit.headCode || *visit.headCode != *code))) {
            continue;
        }
        auto& count = counts[KeyOf(visit, by)];
        ++count.first;
        // A visit without a run still counts as a visit, but must not add an empty string as one
        // more run.
        if (!visit.run.empty()) {
            count.second.insert(visit.run);
        }
    }
    // A total over no visits is still one row, with zero visits and zero runs, as an SQL aggregate
    // without GROUP BY gives. The grouped counts give no rows at all then.
    if (by == VisitCount::All && counts.empty()) {
        counts[{-1, "", ""}];
    }
    std::vector<VisitCountRow> rows;
    for (const auto& [key, count] : counts) {
        rows.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), count.first,
                        static_cast<std::int64_t>(count.second.size())});
    }
    return rows;
}

// The count computed from the fixture, sorted by key.
std::vector<VisitCountRow> Expected(VisitCount by, std::int64_t fromHour, std::int64_t toHour,
                                    std::optional<std::int64_t> code) {
    return ExpectedIn(Fixture(), by, fromHour, toHour, code);
}

// The stores return rows by falling visits, which leaves the order of tied rows open. Sorting by
// key before comparing keeps such ties from looking like differences; the falling order is checked
// separately on the unsorted rows.
std::vector<VisitCountRow> SortedByKey(std::vector<VisitCountRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const VisitCountRow& a, const VisitCountRow& b) {
        return std::tie(a.number, a.text, a.detail) < std::tie(b.number, b.text, b.detail);
    });
    return rows;
}

// The counts that the tests below go through. KeyOf must have a case for each one, and a count
// missing here is neither compared with the fixture nor checked for its query plan.
const VisitCount kCounts[] = {VisitCount::All,        VisitCount::ByCode,     VisitCount::ByDay,
                              VisitCount::ByVersion,  VisitCount::ByCodeVersion, VisitCount::ByOs,
                              VisitCount::ByLanguage, VisitCount::ByEdition,  VisitCount::ByChain};

// A window to count over, in seconds since 1970 with an exclusive end; without a code it takes in
// all visits, those without an error included.
struct Window {
    const char* what;
    std::int64_t from;
    std::int64_t to;
    std::optional<std::int64_t> code;
};
// Besides ordinary windows these hold the empty ones: before the fixture, and a code that was
// never drawn. There the total must be a row of zeros and the other counts must have no rows. Code
// 0x99 on the last day has exactly the three placed visits.
const Window kWindows[] = {
    {"everything", kFixtureStart, kEnd, std::nullopt},
    {"last three days", kEnd - 3 * 86400, kEnd, std::nullopt},
    {"one hour", kFixtureStart + 5 * 3600, kFixtureStart + 6 * 3600, std::nullopt},
    {"before the fixture", 0, kFixtureStart, std::nullopt},
    {"code 0x10", kFixtureStart, kEnd, 0x10},
    {"code 0x99, last day", kEnd - 86400, kEnd, 0x99},
    {"a code never seen", kFixtureStart, kEnd, 0x12345},
};

TEST(InsightsCounts, BothStoresCountTheFixtureAsItIs) {
    // The sorted rows of whichever store ran first, by window and statement. The name must differ
    // for each pair of window and count, since a repeat within one store would be compared as if
    // it came from the other.
    std::map<std::string, std::vector<VisitCountRow>> firstBackend;
    for (const Backend backend : {Backend::Sqlite, Backend::Postgres}) {
        std::string skip;
        const std::string url = FreshStoreUrl(backend, skip);
        if (url.empty()) {
            // A store that cannot be had fails the test rather than skipping it, but the loop goes
            // on, so the other store is still checked against the fixture.
            ADD_FAILURE() << BackendName(backend) << ": " << skip;
            continue;
        }
        const std::unique_ptr<VisitStore> store = OpenStore(url);
        Fill(*store);
        for (const Window& window : kWindows) {
            for (const VisitCount by : kCounts) {
                const std::string name = std::string(window.what) + " " + VisitCountStatement(by, window.code.has_value());
                const std::vector<VisitCountRow> rows = store->CountVisitsBy(by, window.from, window.to, window.code);
                // Starts at 1, so that an empty result or a single row passes without reading a
                // row before the first.
                for (std::size_t i = 1; i < rows.size(); ++i) {
                    EXPECT_GE(rows[i - 1].visits, rows[i].visits) << BackendName(backend) << " " << name;
                }
                const std::vector<VisitCountRow> sorted = SortedByKey(rows);
                EXPECT_EQ(sorted, Expected(by, window.from, window.to, window.code)) << BackendName(backend) << " " << name;
                // emplace leaves an existing entry alone and returns it. The first store therefore
                // fills the map, and the second finds its entry and is compared with it.
                if (const auto first = firstBackend.emplace(name, sorted); !first.second) {
                    EXPECT_EQ(first.first->second, sorted) << "the stores differ: " << name;
                }
            }
        }
    }
}

// Every count's statement, as SQLite plans it over the fixture: through an
// index, never a scan of the whole table.
TEST(InsightsCounts, SqliteUsesTheIndexes) {
    std::string skip;
    const std::string url = FreshStoreUrl(Backend::Sqlite, skip);
    ASSERT_FALSE(url.empty()) << skip;
    // The store is a temporary, gone at the end of this statement, so it no longer holds the
    // database when the test opens its own connection below.
    Fill(*OpenStore(url));
    sqlite3* db = nullptr;
    // SQLite wants the bare path, so the seven characters in front of it are cut off. Without
    // SQLITE_OPEN_CREATE a wrong path fails here instead of opening a new, empty database.
    ASSERT_EQ(sqlite3_open_v2(url.substr(7).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // ANALYZE stores statistics on the tables and indexes, and the planner then chooses by the
    // fixture's real spread of codes and hours. It writes to the database, which is why the
    // connection is not read-only.
    ASSERT_EQ(sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const VisitCount by : kCounts) {
        for (const bool ofCode : {false, true}) {
            const std::string name = VisitCountStatement(by, ofCode);
            // The text comes from the SQL the store's statements are kept in, by the same name, so
            // the plan checked is that of the statement itself and not of a copy in this test.
            const std::string sql = "EXPLAIN QUERY PLAN " + SqlSection(SqliteSql(), name);
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << name;
            sqlite3_bind_int64(statement, 1, kEnd - 86400);
            sqlite3_bind_int64(statement, 2, kEnd);
            if (ofCode) {
                sqlite3_bind_int64(statement, 3, 0x10);
            }
            std::string plan;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                // Column 3 of a query plan row is its description, such as "SEARCH visits USING
                // INDEX ...". The line break added after it lets the checks below tell where a
                // description ends.
                plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
                plan += "\n";
            }
            sqlite3_finalize(statement);
            // A window of one code through the code's index; a window of all
            // codes through one of the two that start with the hour.
            const bool indexed = ofCode ? plan.find("INDEX visits_by_code_hour") != std::string::npos
                                        : plan.find("INDEX visits_by_hour ") != std::string::npos ||
                                              plan.find("INDEX visits_by_hour_code_run ") != std::string::npos;
            // The space after an index name in the search keeps visits_by_hour from also matching
            // a longer name that begins with it, such as visits_by_hour_code_run.
            EXPECT_TRUE(indexed) << name << ":\n" << plan;
            // A scan of the table itself ends right after its name, so the line break is part of
            // the search. A scan that walks an index goes on with "USING" and is not matched here.
            EXPECT_EQ(plan.find("SCAN visits\n"), std::string::npos) << name << ":\n" << plan;
        }
    }
    sqlite3_close(db);
}

// The sums of day counts, as SQLite plans them: through the key or the index
// by code, never a scan of the table.
TEST(InsightsCounts, SqliteReadsDayCountsThroughTheirIndexes) {
    std::string skip;
    const std::string url = FreshStoreUrl(Backend::Sqlite, skip);
    ASSERT_FALSE(url.empty()) << skip;
    {
        const std::unique_ptr<VisitStore> store = OpenStore(url);
        Fill(*store);
        // The argument is the first day left open: the 19 days before the last one are closed into
        // day counts, and the last keeps only its visits. Without this there would be no day
        // counts for ANALYZE to describe.
        store->CloseDaysBefore(kEnd / 86400 - 1);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(url.substr(7).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const char* name : {"sum_day_counts", "sum_day_counts_of_code", "sum_day_counts_by_day",
                             "sum_day_counts_by_day_of_code", "visits_of_link"}) {
        const std::string sql = "EXPLAIN QUERY PLAN " + SqlSection(SqliteSql(), name);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << name;
        // Parameters in the order of the sums: the kind of count, the first day, the day after the
        // last, and the code. The statements are planned and not run, so the values need not suit
        // each of them, and a bind to a parameter that a statement lacks returns an error that is
        // passed over.
        sqlite3_bind_text(statement, 1, "code", -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, 2, kEnd / 86400 - 8);
        sqlite3_bind_int64(statement, 3, kEnd / 86400 - 1);
        sqlite3_bind_int64(statement, 4, 0x10);
        std::string plan;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
            plan += "\n";
        }
        sqlite3_finalize(statement);
        // SQLite writes "USING" for an index or a key, be it a search or a scan that walks the
        // index. The sort step it calls "USE TEMP B-TREE" does not match.
        EXPECT_NE(plan.find(" USING "), std::string::npos) << name << ":\n" << plan;
        EXPECT_EQ(plan.find("SCAN day_counts\n"), std::string::npos) << name << ":\n" << plan;
        EXPECT_EQ(plan.find("SCAN visits\n"), std::string::npos) << name << ":\n" << plan;
    }
    sqlite3_close(db);
}

TEST(InsightsRanks, TiesShareARankAndNewCodesSayNew) {
    const KbLinkServe::ArticleRules rules =
        KbLinkServe::ParseArticleRules(R"({"0x00000001": "https://kb.example.com/1", "default": "https://kb.example.com/"})", "a");
    // Visits 9, 5, 5 and 1, 20 in all. Tied codes share a rank and use up the places behind it, so
    // the ranks are 1, 2, 2 and 4.
    const std::vector<VisitCountRow> current{{3, "", "", 9, 2}, {1, "", "", 5, 1}, {2, "", "", 5, 5}, {4, "", "", 1, 1}};
    // Here code 1 leads with 7, and codes 3 and 2 are tied second. Code 4 is absent, so it has no
    // earlier rank to compare with.
    const std::vector<VisitCountRow> previous{{1, "", "", 7, 1}, {3, "", "", 2, 1}, {2, "", "", 2, 1}};
    const std::vector<KbLinkServe::RankedCode> ranked = KbLinkServe::RankCodes(current, previous, 20, rules);
    const struct {
        std::int64_t code;
        int rank;
        const char* change;
        KbLinkServe::ArticleState article;
    } expected[] = {
        {3, 1, "1", KbLinkServe::ArticleState::Default},  // 2nd (tied) before
        {1, 2, "-1", KbLinkServe::ArticleState::Own},
        {2, 2, "0", KbLinkServe::ArticleState::Default},   // tied 2nd, then and now
        {4, 4, "new", KbLinkServe::ArticleState::Default},
    };
    ASSERT_EQ(ranked.size(), std::size(expected));
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        EXPECT_EQ(ranked[i].code, expected[i].code) << i;
        EXPECT_EQ(ranked[i].rank, expected[i].rank) << i;
        // The change is the earlier rank less the present one, so positive means up: code 3 goes
        // from 2 to 1 and gives 1, code 1 goes from 1 to 2 and gives -1. A code without an earlier
        // rank has no change, which is not the same as a change of 0.
        const std::optional<int> change = KbLinkServe::RankChange(ranked[i]);
        EXPECT_EQ(change ? std::to_string(*change) : "new", expected[i].change) << i;
        EXPECT_EQ(ranked[i].article, expected[i].article) << i;
    }
    // 9 of the 20 visits.
    EXPECT_DOUBLE_EQ(ranked[0].share, 0.45);
    // With no rules there is not even a default article to fall back on, so the state is None
    // rather than Default.
    EXPECT_EQ(KbLinkServe::ArticleStateOf(KbLinkServe::ArticleRules{}, 1), KbLinkServe::ArticleState::None);
}

TEST(InsightsRanks, VersionsBringAndTakeCodesInNumericOrder) {
    // The rows are out of version order on purpose, with 12.10 ahead of 12.9. Code 6 has a row
    // with zero visits, which must not make it count as seen in 12.9.
    const std::vector<VisitCountRow> byCodeVersion{
        {1, "12.10", "", 4, 1}, {2, "12.10", "", 1, 1}, {1, "12.9", "", 3, 1}, {3, "12.9", "", 1, 1},
        {2, "13.0", "", 2, 1},  {4, "13.0", "", 2, 1},  {5, "beta", "", 1, 1}, {6, "12.9", "", 0, 0},
    };
    const std::vector<KbLinkServe::VersionChange> changes = KbLinkServe::VersionChanges(byCodeVersion);
    ASSERT_EQ(changes.size(), 4u);
    // A version's gone codes are those of the version just before it: 13.0 lists code 1, which
    // 12.10 had, but not code 3, which was already gone in 12.10.
    const struct {
        const char* version;
        std::vector<std::int64_t> added;
        std::vector<std::int64_t> gone;
    } expected[] = {
        {"12.9", {1, 3}, {}},     // the first version: all its codes are new, none gone
        {"12.10", {2}, {3}},      // 12.10 comes after 12.9: numbers, not text
        {"13.0", {4}, {1}},       // 2 was seen in 12.10 already
        {"beta", {}, {}},         // not a version number: compared with none
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].version, expected[i].version);
        EXPECT_EQ(changes[i].newCodes, expected[i].added) << changes[i].version;
        EXPECT_EQ(changes[i].goneCodes, expected[i].gone) << changes[i].version;
    }
    // The first code of a chain is the error itself and the rest are its causes. A cause counts
    // once for a chain however often it stands there: 0x5 gets 4 from the first chain, not 8, and
    // 1 from the last, making 5. 0x2 gets 5 + 1 = 6 and comes first. The chain of a single code
    // has no cause and adds nothing.
    const std::vector<VisitCountRow> causes = KbLinkServe::CausesBeneath(
        {{-1, "0x0000001A+0x00000005+0x00000005", "", 4, 1}, {-1, "0x0000001A+0x00000002", "", 5, 1},
         {-1, "0x0000001A", "", 9, 1}, {-1, "0x0000001A+0x00000002+0x00000005", "", 1, 1}});
    ASSERT_EQ(causes.size(), 2u);
    EXPECT_EQ(std::make_pair(causes[0].number, causes[0].visits), std::make_pair(std::int64_t{2}, std::int64_t{6}));
    EXPECT_EQ(std::make_pair(causes[1].number, causes[1].visits), std::make_pair(std::int64_t{5}, std::int64_t{5}));
}

TEST(InsightsRanks, WindowsAreWholeHoursOrWholeDays) {
    // Twenty minutes and 34 seconds into an hour, so now - 1234 is the start of the running hour
    // and now - 1234 + 3600 its end.
    const std::int64_t now = kFixtureStart + 10 * 86400 + 5 * 3600 + 1234;  // 2026-12-11T05:20:34Z
    const struct {
        const char* query;
        std::optional<std::pair<std::int64_t, std::int64_t>> hours;
    } cases[] = {
        {"", std::pair(now - 1234 + 3600 - 7 * 86400, now - 1234 + 3600)},
        {"window=24h", std::pair(now - 1234 + 3600 - 86400, now - 1234 + 3600)},
        {"window=30d&code=0x0000001A", std::pair(now - 1234 + 3600 - 30 * 86400, now - 1234 + 3600)},
        {"from=2026-12-01&to=2026-12-01", std::pair(kFixtureStart, kFixtureStart + 86400)},
        {"to=2026-12-03&from=2026-12-02", std::pair(kFixtureStart + 86400, kFixtureStart + 3 * 86400)},
        {"from=2026-12-03&to=2026-12-02", std::nullopt},
        {"from=2026-12-03", std::nullopt},
        {"window=1y", std::nullopt},
        {"from=2026-13-01&to=2026-12-02", std::nullopt},
    };
    // Windows given by length end with the running hour, so the newest visits are in them, and an
    // empty query means seven days. Dates name whole days with the last one included, so the same
    // date twice is 24 hours, and their order in the query does not matter. A reversed pair, a
    // lone date, an unknown length and a month 13 give no window.
    for (const auto& c : cases) {
        const std::optional<KbLinkServe::InsightsWindow> window = KbLinkServe::ParseWindow(c.query, now);
        ASSERT_EQ(window.has_value(), c.hours.has_value()) << c.query;
        if (window) {
            EXPECT_EQ(std::pair(window->fromHour, window->toHour), *c.hours) << c.query;
            // The window to compare with is as long as this one and ends where it starts, so the
            // two neither overlap nor leave an hour out.
            const KbLinkServe::InsightsWindow before = KbLinkServe::PreviousWindow(*window);
            EXPECT_EQ(before.toHour, window->fromHour);
            EXPECT_EQ(before.toHour - before.fromHour, window->toHour - window->fromHour);
        }
    }
}

// The overview's table of top codes, as its CSV download, against the same
// table computed here from the fixture: counts, shares, ranks against the
// three days before, and articles.
TEST(InsightsPages, TheOverviewsCsvIsTheFixturesNumbers) {
    std::string skip;
    KbLinkServe::Service service;
    service.storeUrl = FreshStoreUrl(Backend::Sqlite, skip);
    ASSERT_FALSE(service.storeUrl.empty()) << skip;
    Fill(*OpenStore(service.storeUrl));
    // One article and no default, so code 0x10 must show as "own" and the other codes as "none".
    service.articles = KbLinkServe::ParseArticleRules(R"({"0x00000010": "https://kb.example.com/10"})", "a");
    const std::int64_t from = kEnd - 3 * 86400;
    const std::int64_t previousFrom = from - 3 * 86400;
    // The same three days as from to kEnd, written as dates; the last date is included, while kEnd
    // is not. The two must be changed together, and so must the dates in the links looked for
    // below.
    const std::string window = "from=2026-12-18&to=2026-12-20";

    std::map<std::int64_t, std::int64_t> visits;
    std::map<std::int64_t, std::set<std::string>> runs;
    std::map<std::int64_t, std::int64_t> before;
    std::int64_t total = 0;
    for (const Visit& visit : Fixture()) {
        const std::int64_t code = visit.headCode ? *visit.headCode : -1;
        if (visit.hour >= from && visit.hour < kEnd) {
            ++visits[code];
            runs[code].insert(visit.run);
            ++total;
        } else if (visit.hour >= previousFrom && visit.hour < from) {
            ++before[code];
        }
    }
    // One plus the number of codes with strictly more visits, which gives tied codes the same
    // rank: counts of 9, 5, 5 and 1 rank 1, 2, 2 and 4. The code must be in the map, as at()
    // throws otherwise.
    const auto rankIn = [](const std::map<std::int64_t, std::int64_t>& counts, std::int64_t code) {
        int rank = 1;
        for (const auto& [other, count] : counts) {
            rank += count > counts.at(code) ? 1 : 0;
        }
        return rank;
    };
    // Rank and code stand first so that sorting the tuples orders by rank, then by code within a
    // tie, which is the order the table must have.
    std::vector<std::tuple<int, std::int64_t, std::string>> rows;  // rank, code, line
    for (const auto& [code, count] : visits) {
        const int rank = rankIn(visits, code);
        // Whether the code was there before is asked first, because rankIn would throw for one
        // that was not. The difference is positive for a code that has moved up.
        const std::string change =
            before.count(code) == 0 ? "new" : [&] {
                return std::to_string(rankIn(before, code) - rank);
            }();
        char label[16];
        std::snprintf(label, sizeof label, "0x%08llX", static_cast<long long>(code));
        rows.emplace_back(rank, code,
                          std::string(code < 0 ? "(no error)" : label) + "," + std::to_string(count) + "," +
                              NumberText(static_cast<double>(count) / static_cast<double>(total)) + "," +
                              std::to_string(runs[code].size()) + "," + std::to_string(rank) + "," + change + "," +
                              (code == 0x10 ? "own" : "none") + "\r\n");
    }
    std::sort(rows.begin(), rows.end());
    std::string expected = "code,visits,share,runs,rank,places up,article\r\n";
    // The table stops after 20 rows, but shares and ranks were worked out over all codes in the
    // window, so the shares shown need not add up to 1.
    for (std::size_t i = 0; i < rows.size() && i < 20; ++i) {
        expected += std::get<2>(rows[i]);
    }
    const KbLinkServe::Reply csv =
        KbLinkServe::InsightsRoute(service, "/support/insights", window + "&table=top-codes&format=csv", kEnd);
    EXPECT_EQ(csv.status, 200);
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    EXPECT_EQ(csv.body, expected);
    // This looks at the expected text, not the reply: the fixture must have a code without an
    // article that kept its rank, or a change of 0 would go untested.
    EXPECT_NE(expected.find(",0,none"), std::string::npos) << "no code kept its place: the fixture lost its point";

    // The gaps list every code without an article, 0x00000010 left out; the
    // code seen first in the window and the two tied ones among them.
    const KbLinkServe::Reply gaps = KbLinkServe::InsightsRoute(
        service, "/support/insights/gaps", "from=2026-12-20&to=2026-12-20&table=no-article&format=csv", kEnd);
    EXPECT_EQ(gaps.body.find("0x00000010,"), std::string::npos) << gaps.body;
    // The line break in front ties the code to the start of a row, and the 3 after it is its
    // visits on that last day.
    for (const char* code : {"\r\n0x00000099,3,", "\r\n0x00000088,3,", "\r\n0x00000089,3,"}) {
        EXPECT_NE(gaps.body.find(code), std::string::npos) << code << "\n" << gaps.body;
    }

    const KbLinkServe::Reply summary =
        KbLinkServe::InsightsRoute(service, "/support/insights", window + "&table=summary&format=json", kEnd);
    // Compared up to the first "]]", which closes the single row. Its runs are distinct over the
    // whole window; adding up the runs of the codes would count a run again for each code it met.
    EXPECT_EQ(summary.body.substr(0, summary.body.find("]]")), "{\"columns\":[\"visits\",\"runs\"],\"rows\":[[" +
                                                                    std::to_string(total) + "," +
                                                                    std::to_string(Expected(VisitCount::All, from, kEnd, {})
                                                                                       .front()
                                                                                       .runs))
        << summary.body;

    const KbLinkServe::Reply page = KbLinkServe::InsightsRoute(service, "/support/insights", window, kEnd);
    EXPECT_EQ(page.status, 200);
    // In HTML the ampersands of a link are written as &amp;, so the links are looked for in that
    // form. The link to a code has to carry the window along, or following it would show other
    // days.
    for (const std::string& shown : {std::string("<svg"), std::string("top-codes&amp;format=csv"),
                                     std::string("/support/insights/code?code=0x00000011&amp;from=2026-12-18&amp;to=2026-12-20")}) {
        EXPECT_NE(page.body.find(shown), std::string::npos) << shown;
    }

    // What 13.0 brought: only 0x00000099 is new in it, the other codes came with 12.x.
    const KbLinkServe::Reply versions = KbLinkServe::InsightsRoute(
        service, "/support/insights/versions", window + "&table=changes&format=csv", kEnd);
    EXPECT_NE(versions.body.find("\r\n13.0,0x00000099,"), std::string::npos) << versions.body;
    const KbLinkServe::Reply code = KbLinkServe::InsightsRoute(
        service, "/support/insights/code", "code=0x00000099&" + window + "&table=causes&format=csv", kEnd);
    // All three visits of 0x99 have the chain 0x99, 0x88, so its one cause has three visits and a
    // share of 1.
    EXPECT_EQ(code.body, "code,visits,share\r\n0x00000088,3,1\r\n");

    // A query that cannot be read, or a code page without a code, is answered with 400, and so is
    // a code short of its eight digits. A table or format that does not exist is a 404.
    const struct {
        const char* path;
        std::string query;
        int status;
    } refused[] = {
        {"/support/insights", "window=1y", 400},
        {"/support/insights/code", window, 400},
        {"/support/insights/code", "code=0x1A&" + window, 400},
        {"/support/insights", window + "&table=nothing&format=csv", 404},
        {"/support/insights", window + "&table=summary&format=xml", 404},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(KbLinkServe::InsightsRoute(service, c.path, c.query, kEnd).status, c.status) << c.query;
    }
    // Without a store there is nothing to count from, and the same request that was answered above
    // now gives a 404.
    service.storeUrl.clear();
    EXPECT_EQ(KbLinkServe::InsightsRoute(service, "/support/insights", window, kEnd).status, 404);
}


TEST(InsightsCounts, WindowsSplitIntoCountedDaysAndTheHoursBetween) {
    const std::int64_t day = kFixtureStart / 86400;  // the fixture's first day
    const std::int64_t start = kFixtureStart;
    // The fourth day is left out, so the counted days fall into a stretch of three and a single
    // one.
    const std::vector<std::int64_t> counted{day, day + 1, day + 2, day + 4};
    const struct {
        const char* what;
        std::int64_t from;
        std::int64_t to;
        // A part's bounds depend on its flag: day numbers when it is read from day counts, seconds
        // when it is read from visits. Both have an exclusive end.
        std::vector<WindowPart> parts;
    } cases[] = {
        {"whole counted days, one part", start, start + 3 * 86400, {{true, day, day + 3}}},
        {"a day cut at both ends", start + 3600, start + 86400 - 3600, {{false, start + 3600, start + 86400 - 3600}}},
        {"cut first day, counted days, a day not counted, a counted one, the open hours",
         start + 5 * 3600,
         start + 5 * 86400 + 7 * 3600,
         {{false, start + 5 * 3600, start + 86400},
          {true, day + 1, day + 3},
          {false, start + 3 * 86400, start + 4 * 86400},
          {true, day + 4, day + 5},
          {false, start + 5 * 86400, start + 5 * 86400 + 7 * 3600}}},
        {"before any counted day", start - 10 * 86400, start - 86400, {{false, start - 10 * 86400, start - 86400}}},
        {"from the beginning of time", 0, start + 86400, {{false, 0, start}, {true, day, day + 1}}},
    };
    // Order and joining matter as well as coverage. In the longest case the first day is counted
    // but cut at 05:00, so it comes from visits; the next two make one part; the fourth has no
    // counts; the fifth stands alone; and the last seven hours come from visits. A day count
    // cannot be divided, so a day cut at either end is never read from it.
    for (const auto& c : cases) {
        EXPECT_EQ(SplitWindow(c.from, c.to, counted), c.parts) << c.what;
    }
}

// The fixture with each run made one day's, as run hashes are: the same
// instance ID hashes differently under every day's key.
std::vector<Visit> FixtureWithDailyRuns() {
    // A copy, since the shared fixture must stay as it is for the other tests.
    std::vector<Visit> visits = Fixture();
    for (Visit& visit : visits) {
        if (!visit.run.empty()) {
            // Day counts keep the number of runs of a day, and a window adds those numbers up.
            // That equals the distinct runs of the window only if no run spans two days: a run
            // seen on two days would be 1 in the visits but 2 in the sum. The day number at its
            // end makes it a different run on each day.
            visit.run += "-" + std::to_string(visit.hour / 86400);
        }
    }
    return visits;
}

// Every page the support user can ask for over the fixture, as HTML.
std::vector<std::pair<std::string, std::string>> EveryPage(const KbLinkServe::Service& service, std::int64_t now) {
    // Chosen to reach the page kinds with windows by length and by date, among them one that
    // starts before the fixture, one of a single day, and one of a code seen only on the last day.
    const std::pair<const char*, const char*> asked[] = {
        {"/support/insights", "window=24h"},
        {"/support/insights", "window=7d"},
        {"/support/insights", "window=30d"},
        {"/support/insights", "from=2026-12-03&to=2026-12-20"},
        {"/support/insights/gaps", "window=7d"},
        {"/support/insights/versions", "window=7d"},
        {"/support/insights/versions", "from=2026-12-02&to=2026-12-02"},
        {"/support/insights/code", "code=0x00000010&window=7d"},
        {"/support/insights/code", "code=0x00000011&window=30d"},
        {"/support/insights/code", "code=0x00000088&from=2026-12-15&to=2026-12-20"},
    };
    std::vector<std::pair<std::string, std::string>> pages;
    for (const auto& [path, query] : asked) {
        const KbLinkServe::Reply reply = KbLinkServe::InsightsRoute(service, path, query, now);
        // A failed page is noted and the loop goes on, so the result keeps one entry for each
        // request and two calls can be compared by position.
        EXPECT_EQ(reply.status, 200) << path << "?" << query;
        pages.emplace_back(std::string(path) + "?" + query, reply.body);
    }
    return pages;
}

// Closed days are read from their day counts and the open day from its
// visits: the counts are still the fixture's own, and every page shows what
// it showed before the days were closed.
TEST(InsightsCounts, ClosedDaysFromTheirCountsTheOpenDayFromItsVisits) {
    const std::vector<Visit> visits = FixtureWithDailyRuns();
    const std::int64_t lastDay = kEnd / 86400 - 1;
    // These mix the two sources in different ways: cut days at one or both ends, closed days
    // alone, a start long before the first visit, and code 0x88, whose visits all fall on the open
    // day so that the closed days must add nothing.
    const Window windows[] = {
        {"everything", kFixtureStart, kEnd, std::nullopt},
        {"7 days to an hour of the open day", kEnd - 7 * 86400 - 5 * 3600, kEnd - 5 * 3600, std::nullopt},
        {"closed days only, one cut", kFixtureStart + 86400 + 7200, kFixtureStart + 5 * 86400, std::nullopt},
        {"since 1970", 0, kEnd, std::nullopt},
        {"code 0x10, cut at both ends", kFixtureStart + 3 * 3600, kEnd - 3600, 0x10},
        {"code 0x88, 30 days", kEnd - 30 * 86400, kEnd, 0x88},
        {"code 0x11, closed days only", kFixtureStart, kEnd - 2 * 86400, 0x11},
    };
    for (const Backend backend : {Backend::Sqlite, Backend::Postgres}) {
        std::string skip;
        KbLinkServe::Service service;
        service.storeUrl = FreshStoreUrl(backend, skip);
        if (service.storeUrl.empty()) {
            ADD_FAILURE() << BackendName(backend) << ": " << skip;
            continue;
        }
        service.articles = KbLinkServe::ParseArticleRules(R"({"0x00000010": "https://kb.example.com/10"})", "a");
        const std::unique_ptr<VisitStore> store = OpenStore(service.storeUrl);
        store->Insert(visits);
        // Taken while all days are still read from visits, as the measure for the pages after
        // closing. A time of kEnd - 1 puts the end of the running hour at kEnd, so windows by
        // length end with the fixture.
        const auto before = EveryPage(service, kEnd - 1);
        store->CloseDaysBefore(lastDay);
        // Nineteen of the 20 days are counted. The range asked for goes past the open day, which
        // shows that neither it nor a later day has been closed.
        EXPECT_EQ(store->CountedDays(0, lastDay + 10).size(), static_cast<std::size_t>(kDays - 1)) << BackendName(backend);
        for (const Window& window : windows) {
            for (const VisitCount by : kCounts) {
                const std::string name = std::string(BackendName(backend)) + " " + window.what + " " +
                                         VisitCountStatement(by, window.code.has_value());
                // CountVisits joins day counts and visits, unlike the store's CountVisitsBy, which
                // reads visits alone. The joined rows must again be in falling order, though the
                // parts they come from were counted separately.
                const std::vector<VisitCountRow> rows = CountVisits(*store, by, window.from, window.to, window.code);
                for (std::size_t i = 1; i < rows.size(); ++i) {
                    EXPECT_GE(rows[i - 1].visits, rows[i].visits) << name;
                }
                EXPECT_EQ(SortedByKey(rows), ExpectedIn(visits, by, window.from, window.to, window.code)) << name;
            }
        }
        const auto after = EveryPage(service, kEnd - 1);
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(before[i].second, after[i].second) << BackendName(backend) << " " << before[i].first;
        }

        // A visit that reaches the store after its day was closed stays among
        // the visits, and out of the day's counts.
        Visit late = visits.front();
        late.hour = kFixtureStart + 2 * 86400 + 3600;
        const std::int64_t dayStart = kFixtureStart + 2 * 86400;
        const std::int64_t counted = CountVisits(*store, VisitCount::All, dayStart, dayStart + 86400, {}).front().visits;
        store->Insert({late});
        // The two ways of counting now differ by one: the day's count was fixed when it was
        // closed, while the visits hold the late one too.
        EXPECT_EQ(CountVisits(*store, VisitCount::All, dayStart, dayStart + 86400, {}).front().visits, counted);
        EXPECT_EQ(store->CountVisitsBy(VisitCount::All, dayStart, dayStart + 86400, {}).front().visits, counted + 1);
    }
}

// Every count's statement and every sum of day counts, as PostgreSQL plans
// them over a store filled enough and analysed: through an index, never a
// sequential scan of the visits (or a month's partition) or the day counts.
TEST(InsightsCounts, PostgresUsesTheIndexes) {
    std::string skip;
    const std::string url = FreshStoreUrl(Backend::Postgres, skip);
    ASSERT_FALSE(url.empty()) << skip;
    {
        const std::unique_ptr<VisitStore> store = OpenStore(url);
        // Far more visits than the shared fixture has, because PostgreSQL prefers to read a small
        // table from end to end even where an index would fit.
        const std::vector<Visit> visits = InsightsFixture(20261226, 60000, kDays);
        for (std::size_t at = 0; at < visits.size(); at += 10000) {
            store->Insert(std::vector<Visit>(visits.begin() + static_cast<std::ptrdiff_t>(at),
                                             visits.begin() + static_cast<std::ptrdiff_t>(std::min(at + 10000, visits.size()))));
        }
        // Closed before ANALYZE, so that the day counts are there to be described in the
        // statistics as well.
        store->CloseDaysBefore(kEnd / 86400 - 1);
    }
    ASSERT_EQ(ExecuteSql(Backend::Postgres, url, "ANALYZE"), "");
    PGconn* connection = PQconnectdb(url.c_str());
    ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
    // The plan of a named statement as text, or a text beginning with "failed" that the callers
    // look for. The parameters are sent along because PostgreSQL plans such a statement for their
    // actual values.
    const auto plan = [&](const std::string& name, const std::vector<std::string>& parameters) {
        const std::string sql = "EXPLAIN (FORMAT JSON) " + SqlSection(PostgresSql(), name);
        // These pointers lead into the strings of `parameters`, which outlive the call below.
        std::vector<const char*> values;
        for (const std::string& parameter : parameters) {
            values.push_back(parameter.c_str());
        }
        PGresult* result = PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                        values.data(), nullptr, nullptr, 0);
        // In JSON form the whole plan is one value, in the first row and column. It is copied into
        // a string here because PQclear frees the result it points into.
        std::string text = PQresultStatus(result) == PGRES_TUPLES_OK ? PQgetvalue(result, 0, 0)
                                                                       : std::string("failed: ") + PQresultErrorMessage(result);
        PQclear(result);
        return text;
    };
    const std::string from = std::to_string(kEnd - 86400);
    const std::string to = std::to_string(kEnd);
    for (const VisitCount by : kCounts) {
        for (const bool ofCode : {false, true}) {
            const std::string name = VisitCountStatement(by, ofCode);
            std::vector<std::string> parameters{from, to};
            if (ofCode) {
                // Parameters go as text, so code 0x10 is written in decimal.
                parameters.push_back("16");
            }
            const std::string shown = plan(name, parameters);
            EXPECT_EQ(shown.find("failed"), std::string::npos) << name << ": " << shown;
            // "Index" covers plain, index-only and bitmap index scans alike, so the planner may
            // choose among them. The check for "Seq Scan" is still needed, since a plan can use an
            // index for one partition and read another through.
            EXPECT_NE(shown.find("Index"), std::string::npos) << name << ":\n" << shown;
            EXPECT_EQ(shown.find("Seq Scan"), std::string::npos) << name << ":\n" << shown;
        }
    }
    const std::string firstDay = std::to_string(kEnd / 86400 - 8);
    const std::string lastDay = std::to_string(kEnd / 86400 - 1);
    for (const VisitCount by : kCounts) {
        for (const bool ofCode : {false, true}) {
            for (const bool perDay : {false, true}) {
                // Four statements serve all the counts; which count is meant goes in as the first
                // parameter. They are still planned for each kind, as the kinds have very
                // different numbers of rows and the planner may choose differently.
                const std::string name =
                    std::string("sum_day_counts") + (perDay ? "_by_day" : "") + (ofCode ? "_of_code" : "");
                std::vector<std::string> parameters{DayCountKind(by, ofCode), firstDay, lastDay};
                if (ofCode) {
                    parameters.push_back("16");
                }
                const std::string shown = plan(name, parameters);
                EXPECT_EQ(shown.find("failed"), std::string::npos) << name << ": " << shown;
                EXPECT_NE(shown.find("day_counts"), std::string::npos) << name << ":\n" << shown;
                EXPECT_EQ(shown.find("Seq Scan"), std::string::npos) << name << " " << parameters[0] << ":\n" << shown;
            }
        }
    }
    // The support report's look-up of one link's visits, through their digest.
    const std::string shown = plan("visits_of_link", {std::string(64, 'a'), from, to});
    // The digest has to stand first in the index condition. If it were only a filter on rows found
    // by hour, the look-up would read all visits of the window.
    EXPECT_NE(shown.find("\"Index Cond\": \"((link_digest = "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Seq Scan"), std::string::npos) << shown;
    PQfinish(connection);
}

}  // namespace
}  // namespace KbLinkStoreTest
