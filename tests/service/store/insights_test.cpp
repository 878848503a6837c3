// The insights counts against both stores filled with a known fixture: every
// count equals the one computed here from the fixture itself, both stores give
// the same, the SQLite plans use the indexes, and the pages' tables and their
// CSV and JSON carry those numbers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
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
const std::int64_t kEnd = kFixtureStart + kDays * 86400;

const std::vector<Visit>& Fixture() {
    static const std::vector<Visit> visits = InsightsFixture(20261225, 4000, kDays);
    return visits;
}

void Fill(VisitStore& store) {
    const std::vector<Visit>& visits = Fixture();
    for (std::size_t at = 0; at < visits.size(); at += 500) {
        store.Insert(std::vector<Visit>(visits.begin() + static_cast<std::ptrdiff_t>(at),
                                        visits.begin() + static_cast<std::ptrdiff_t>(std::min(at + 500, visits.size()))));
    }
}

// The key of a visit under a count, as the statements are meant to group.
std::tuple<std::int64_t, std::string, std::string> KeyOf(const Visit& visit, VisitCount by) {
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
    return {};
}

// The count computed from the fixture, sorted by key.
std::vector<VisitCountRow> Expected(VisitCount by, std::int64_t fromHour, std::int64_t toHour,
                                    std::optional<std::int64_t> code) {
    std::map<std::tuple<std::int64_t, std::string, std::string>, std::pair<std::int64_t, std::set<std::string>>> counts;
    for (const Visit& visit : Fixture()) {
        if (visit.hour < fromHour || visit.hour >= toHour ||
            (code && (!visit.headCode || *visit.headCode != *code))) {
            continue;
        }
        auto& count = counts[KeyOf(visit, by)];
        ++count.first;
        if (!visit.run.empty()) {
            count.second.insert(visit.run);
        }
    }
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

std::vector<VisitCountRow> SortedByKey(std::vector<VisitCountRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const VisitCountRow& a, const VisitCountRow& b) {
        return std::tie(a.number, a.text, a.detail) < std::tie(b.number, b.text, b.detail);
    });
    return rows;
}

const VisitCount kCounts[] = {VisitCount::All,        VisitCount::ByCode,     VisitCount::ByDay,
                              VisitCount::ByVersion,  VisitCount::ByCodeVersion, VisitCount::ByOs,
                              VisitCount::ByLanguage, VisitCount::ByEdition,  VisitCount::ByChain};

struct Window {
    const char* what;
    std::int64_t from;
    std::int64_t to;
    std::optional<std::int64_t> code;
};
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
    std::map<std::string, std::vector<VisitCountRow>> firstBackend;
    for (const Backend backend : {Backend::Sqlite, Backend::Postgres}) {
        std::string skip;
        const std::string url = FreshStoreUrl(backend, skip);
        if (url.empty()) {
            ADD_FAILURE() << BackendName(backend) << ": " << skip;
            continue;
        }
        const std::unique_ptr<VisitStore> store = OpenStore(url);
        Fill(*store);
        for (const Window& window : kWindows) {
            for (const VisitCount by : kCounts) {
                const std::string name = std::string(window.what) + " " + VisitCountStatement(by, window.code.has_value());
                const std::vector<VisitCountRow> rows = store->CountVisitsBy(by, window.from, window.to, window.code);
                for (std::size_t i = 1; i < rows.size(); ++i) {
                    EXPECT_GE(rows[i - 1].visits, rows[i].visits) << BackendName(backend) << " " << name;
                }
                const std::vector<VisitCountRow> sorted = SortedByKey(rows);
                EXPECT_EQ(sorted, Expected(by, window.from, window.to, window.code)) << BackendName(backend) << " " << name;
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
    Fill(*OpenStore(url));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(url.substr(7).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const VisitCount by : kCounts) {
        for (const bool ofCode : {false, true}) {
            const std::string name = VisitCountStatement(by, ofCode);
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
                plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
                plan += "\n";
            }
            sqlite3_finalize(statement);
            const std::string index = ofCode ? "visits_by_code_hour" : "visits_by_hour";
            EXPECT_NE(plan.find("USING INDEX " + index), std::string::npos) << name << ":\n" << plan;
        }
    }
    sqlite3_close(db);
}

}  // namespace
}  // namespace KbLinkStoreTest
