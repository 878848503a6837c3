// The visit store: what a request pays to hand a visit to the recorder (the
// visit made from a report, the queue's lock), and what the writer pays per
// batch of 1,000 visits in SQLite and for the run hash.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "recorder.h"
#include "run_hash.h"
#include "visit_from_report.h"

namespace {

using namespace KbLinkStore;

// Builds the report that these benchmarks share: nine plain fields and, under key 11, a record
// that also carries a chain of three codes. The callers build it before their timed loops, so its
// allocations are not measured.
KbLinkDecoder::LinkReport TypicalReport() {
    KbLinkDecoder::LinkReport report;
    const std::pair<std::uint32_t, const char*> fields[] = {
        {1, "Windows"}, {2, "64"}, {3, "10.0.19045"}, {4, "0x0407"}, {5, "Example"}, {8, "12.5"},
        {9, "4021"},    {10, "7"}, {14, "6F9619FF-8B86-4011-B42D-00C04FC964FF"}};
    for (const auto& [key, value] : fields) {
        KbLinkDecoder::ReportRecord record;
        record.record = {key, value};
        report.records.push_back(record);
    }
    KbLinkDecoder::ReportRecord chain;
    chain.record = {11, "blob"};
    // The chain is empty until this assignment, so it has to come before the accesses through the
    // arrow below.
    chain.chain = std::vector<KbLinkDecoder::BlobRecord>(3);
    chain.chain->at(0).code = 0x1A;
    chain.chain->at(1).code = 5;
    chain.chain->at(2).code = 0x80070070;
    report.records.push_back(chain);
    return report;
}

// A store that takes every batch and keeps nothing: the request path alone.
class DiscardingStore : public VisitStore {
public:
    // The same 64 characters for any argument, so key generation and storage add nothing to the
    // request path.
    std::string RunKey(std::int64_t) override { return std::string(64, 'a'); }
    void DeleteRunKeysBefore(std::int64_t) override {}
    void Insert(const std::vector<Visit>&) override {}
    void CloseDaysBefore(std::int64_t) override {}
    void DeleteVisitsBefore(std::int64_t) override {}
    void ForEachVisit(std::int64_t, std::int64_t, const std::function<void(const Visit&)>&) override {}
    std::vector<DailyTotal> DailyTotals(std::int64_t, std::int64_t) override { return {}; }
    std::int64_t CountVisits() override { return 0; }
    std::vector<VisitCountRow> CountVisitsBy(VisitCount, std::int64_t, std::int64_t, std::optional<std::int64_t>) override {
        return {};
    }
    std::optional<std::string> KeptRunKey(std::int64_t) override { return std::nullopt; }
    LinkSightings VisitsOfLink(const std::string&, std::int64_t, std::int64_t) override { return {}; }
    std::vector<std::int64_t> CountedDays(std::int64_t, std::int64_t) override { return {}; }
    std::vector<VisitCountRow> SumDayCounts(const std::string&, bool, std::int64_t, std::int64_t,
                                            std::optional<std::int64_t>) override {
        return {};
    }
};

// The report and the article are made once; an iteration pays for the conversion and for
// destroying its result.
void BM_VisitFromReport(benchmark::State& state) {
    const KbLinkDecoder::LinkReport report = TypicalReport();
    const std::string article = "https://kb.example.com/articles/disk-full";
    for (auto _ : state) {
        benchmark::DoNotOptimize(VisitFromReport(&report, Outcome::Article, article, 1798210799));
    }
}
BENCHMARK(BM_VisitFromReport);

// Each benchmark thread runs this whole function, so the recorder is static and thread 0 alone
// makes and destroys it. The library holds the threads at a barrier where the loop starts and
// again where it ends, so none records before the recorder exists or after it is reset.
void BM_RecordOnRequestThreads(benchmark::State& state) {
    static std::unique_ptr<Recorder> recorder;
    if (state.thread_index() == 0) {
        RecorderOptions options;
        // Set far up, so that the loop measures handing visits over rather than meeting a full
        // queue.
        options.queueLimit = 10000000;
        recorder = std::make_unique<Recorder>(std::make_unique<DiscardingStore>(), options, SystemClock, std::cerr);
    }
    const KbLinkDecoder::LinkReport report = TypicalReport();
    const std::string article = "https://kb.example.com/articles/disk-full";
    for (auto _ : state) {
        benchmark::DoNotOptimize(recorder->Record(&report, Outcome::Article, article));
    }
    if (state.thread_index() == 0) {
        recorder.reset();
    }
}
// One thread gives the cost without contention, sixteen the cost with it. Wall-clock time is used
// because time spent waiting for a lock uses no CPU time.
BENCHMARK(BM_RecordOnRequestThreads)->Threads(1)->Threads(16)->UseRealTime();

void BM_RunHash(benchmark::State& state) {
    // Made outside the loop, so only the hash is timed.
    const std::string key = FreshRunKey();
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunHash(key, "6F9619FF-8B86-4011-B42D-00C04FC964FF"));
    }
}
BENCHMARK(BM_RunHash);

void BM_SqliteBatchOf1000(benchmark::State& state) {
    // The process id keeps two runs at the same time from sharing a database file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kblink-store-bench-" + std::to_string(getpid()) + ".sqlite"))
            .string();
    {
        // The inner block closes the store before its files are removed below.
        const std::unique_ptr<VisitStore> store = OpenStore("sqlite:" + path);
        const KbLinkDecoder::LinkReport report = TypicalReport();
        // One visit is converted and copied 1,000 times.
        std::vector<Visit> batch(1000, VisitFromReport(&report, Outcome::Article, "https://kb.example.com/a",
                                                       1798210799)
                                           .visit);
        for (Visit& visit : batch) {
            // A ready value of 64 characters stands in the run field, so the hash, which
            // BM_RunHash measures, is no part of this time.
            visit.run = std::string(64, 'b');
        }
        for (auto _ : state) {
            // Nothing clears the store between iterations, so later batches go into one that has
            // already taken the earlier ones.
            store->Insert(batch);
        }
        // Counts visits, not batches: 50 iterations are reported as 50,000 items.
        state.SetItemsProcessed(state.iterations() * 1000);
    }
    // SQLite may keep a write-ahead log and a shared-memory file beside the database. Removing a
    // file that does not exist is no error here, and the next call of this function starts with a
    // new database.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix);
    }
}
BENCHMARK(BM_SqliteBatchOf1000)->Unit(benchmark::kMillisecond);

}  // namespace
