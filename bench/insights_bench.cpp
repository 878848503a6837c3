// The insights pages over a large store, SQLite and PostgreSQL: the visits
// are generated straight into the store (not through HTTP) from the
// fixture's fixed seeds, the days before the last are closed as the daily
// upkeep closes them, then each page is built as the route builds it, on one
// thread.
//
// usage: kblink_insights_bench [--visits=N] [--store=sqlite|postgresql|both]
//                              [--postgresql=URI] [google benchmark flags]
// The SQLite store is made once in the working folder
// (kblink-insights-bench.sqlite) and reused while it holds N visits; the
// PostgreSQL store lives on a server of the benchmark's own
// (kblink-insights-bench-postgres/ in the working folder), made anew each
// run, or in the database of --postgresql, filled once and reused likewise.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "insights_fixture.h"
#include "postgres_server.h"
#include "routes.h"
#include "visit_store.h"

namespace {

std::size_t g_visits = 10'000'000;
std::string g_stores = "both";
std::string g_postgresUrl;
constexpr int kDays = 30;
// The last second of the last day: the open day holds a whole day's visits,
// and the rolling windows start at midnight.
const std::int64_t kNow = KbLinkStoreTest::kFixtureStart + kDays * 86400 - 1;
// Noon of the last day: the rolling windows and the windows before them cut
// a day at each end, which are read from the visits too.
const std::int64_t kNoon = kNow + 1 - 12 * 3600 + 1800;

// SQL of the benchmark's own on a PostgreSQL store, without parameters.
void ExecutePostgres(const std::string& url, const char* sql) {
    PGconn* connection = PQconnectdb(url.c_str());
    PGresult* result = PQexec(connection, sql);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "%s: %s", sql, PQerrorMessage(connection));
    }
    PQclear(result);
    PQfinish(connection);
}

// A store holds its visits in about the order of their hours, as the writer
// commits them: each chunk of the fixture goes in sorted by hour, and
// PostgreSQL's rows are then put in the order of the hour index (CLUSTER), so
// that its planner sees the order a real store has. Then the statistics, as
// autovacuum would gather them.
void Fill(const std::string& url, KbLinkStore::VisitStore& store) {
    const bool postgres = url.rfind("postgres", 0) == 0;
    std::size_t held = static_cast<std::size_t>(store.CountVisits());
    const bool filling = held < g_visits;
    for (std::uint32_t chunk = 0; held < g_visits; ++chunk) {
        std::vector<KbLinkStore::Visit> visits =
            KbLinkStoreTest::InsightsFixture(20261225 + chunk, std::min<std::size_t>(100'000, g_visits - held), kDays);
        visits.resize(std::min(visits.size(), g_visits - held));
        std::stable_sort(visits.begin(), visits.end(),
                         [](const KbLinkStore::Visit& a, const KbLinkStore::Visit& b) { return a.hour < b.hour; });
        store.Insert(visits);
        held += visits.size();
    }
    if (postgres && filling) {
        ExecutePostgres(url, "CLUSTER visits USING visits_by_hour");
    }
    if (postgres) {
        ExecutePostgres(url, "VACUUM ANALYZE");
    }
    // The last day stays open, as it is at kNow.
    store.CloseDaysBefore(KbLinkStore::DayNumber(kNow));
    std::fprintf(stderr, "store holds %zu visits\n", held);
}

KbLinkServe::Service FilledService(const std::string& url) {
    KbLinkServe::Service filled;
    filled.storeUrl = url;
    filled.articles = KbLinkServe::ParseArticleRules(
        R"({"0x00000010": "https://kb.example.com/10", "default": "https://kb.example.com/"})", "a");
    Fill(url, *KbLinkStore::OpenStore(url));
    return filled;
}

void BM_InsightsPage(benchmark::State& state, const KbLinkServe::Service* service, const char* path,
                     const char* query, std::int64_t now) {
    for (auto _ : state) {
        const KbLinkServe::Reply reply = KbLinkServe::InsightsRoute(*service, path, query, now);
        if (reply.status != 200) {
            state.SkipWithError("the page failed");
        }
        benchmark::DoNotOptimize(reply.body.data());
    }
}

const struct {
    const char* name;
    const char* path;
    const char* query;
} kPages[] = {
    {"overview_24h", "/support/insights", "window=24h"},
    {"overview_7d", "/support/insights", "window=7d"},
    {"overview_30d", "/support/insights", "window=30d"},
    {"overview_two_dates", "/support/insights", "from=2026-12-10&to=2026-12-30"},
    {"gaps_7d", "/support/insights/gaps", "window=7d"},
    {"versions_7d", "/support/insights/versions", "window=7d"},
    {"code_7d", "/support/insights/code", "code=0x00000010&window=7d"},
    {"code_30d", "/support/insights/code", "code=0x00000010&window=30d"},
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--visits=", 9) == 0) {
            g_visits = std::stoull(argv[i] + 9);
        } else if (std::strncmp(argv[i], "--store=", 8) == 0) {
            g_stores = argv[i] + 8;
        } else if (std::strncmp(argv[i], "--postgresql=", 13) == 0) {
            g_postgresUrl = argv[i] + 13;
        }
    }
    benchmark::Initialize(&argc, argv);
    std::map<std::string, KbLinkServe::Service> services;
    std::unique_ptr<KbLinkStoreTest::PostgresServer> server;
    if (g_stores == "both" || g_stores == "sqlite") {
        services["sqlite"] = FilledService("sqlite:kblink-insights-bench.sqlite");
    }
    if ((g_stores == "both" || g_stores == "postgresql") && !g_postgresUrl.empty()) {
        services["postgresql"] = FilledService(g_postgresUrl);
    } else if (g_stores == "both" || g_stores == "postgresql") {
        server = std::make_unique<KbLinkStoreTest::PostgresServer>(
            (std::filesystem::current_path() / "kblink-insights-bench-postgres").string());
        if (!server->started()) {
            std::fprintf(stderr, "no PostgreSQL server: %s\n", server->Fault().c_str());
            return 1;
        }
        services["postgresql"] = FilledService(server->CreateDatabase("insights"));
    }
    for (const auto& [store, service] : services) {
        for (const auto& page : kPages) {
            benchmark::RegisterBenchmark((std::string("BM_InsightsPage/") + store + "/" + page.name).c_str(),
                                         BM_InsightsPage, &service, page.path, page.query, kNow)
                ->Unit(benchmark::kMillisecond);
        }
        for (const auto& page : kPages) {
            if (std::strstr(page.query, "window=") != nullptr) {
                benchmark::RegisterBenchmark(
                    (std::string("BM_InsightsPage/") + store + "/" + page.name + "_at_noon").c_str(),
                    BM_InsightsPage, &service, page.path, page.query, kNoon)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
