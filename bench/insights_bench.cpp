// The insights pages over a large SQLite store: the visits are generated
// straight into the store (not through HTTP) from the fixture's fixed seeds,
// then each page is built as the route builds it, on one thread.
//
// usage: kblink_insights_bench [--visits=N] [google benchmark flags]
// The store is made once in the working folder (kblink-insights-bench.sqlite)
// and reused while it holds N visits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "insights_fixture.h"
#include "routes.h"
#include "visit_store.h"

namespace {

std::size_t g_visits = 10'000'000;
constexpr int kDays = 30;
const std::string kUrl = "sqlite:kblink-insights-bench.sqlite";

const KbLinkServe::Service& FilledService() {
    static const KbLinkServe::Service service = [] {
        KbLinkServe::Service filled;
        filled.storeUrl = kUrl;
        filled.articles =
            KbLinkServe::ParseArticleRules(R"({"0x00000010": "https://kb.example.com/10", "default": "https://kb.example.com/"})", "a");
        const std::unique_ptr<KbLinkStore::VisitStore> store = KbLinkStore::OpenStore(kUrl);
        std::size_t held = static_cast<std::size_t>(store->CountVisits());
        for (std::uint32_t chunk = 0; held < g_visits; ++chunk) {
            std::vector<KbLinkStore::Visit> visits =
                KbLinkStoreTest::InsightsFixture(20261225 + chunk, std::min<std::size_t>(100'000, g_visits - held), kDays);
            visits.resize(std::min(visits.size(), g_visits - held));
            store->Insert(visits);
            held += visits.size();
        }
        std::fprintf(stderr, "store holds %zu visits\n", held);
        return filled;
    }();
    return service;
}

const std::int64_t kNow = KbLinkStoreTest::kFixtureStart + kDays * 86400 - 1;

void BM_InsightsPage(benchmark::State& state, const char* path, const char* query) {
    const KbLinkServe::Service& service = FilledService();
    for (auto _ : state) {
        const KbLinkServe::Reply reply = KbLinkServe::InsightsRoute(service, path, query, kNow);
        if (reply.status != 200) {
            state.SkipWithError("the page failed");
        }
        benchmark::DoNotOptimize(reply.body.data());
    }
}

BENCHMARK_CAPTURE(BM_InsightsPage, overview_24h, "/support/insights", "window=24h")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsightsPage, overview_7d, "/support/insights", "window=7d")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsightsPage, overview_30d, "/support/insights", "window=30d")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsightsPage, gaps_7d, "/support/insights/gaps", "window=7d")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsightsPage, versions_7d, "/support/insights/versions", "window=7d")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsightsPage, code_7d, "/support/insights/code", "code=0x00000010&window=7d")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsightsPage, code_30d, "/support/insights/code", "code=0x00000010&window=30d")
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--visits=", 9) == 0) {
            g_visits = std::stoull(argv[i] + 9);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
