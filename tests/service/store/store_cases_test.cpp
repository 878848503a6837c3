// The one table of store cases, each run against the SQLite store and the
// PostgreSQL store: both must keep the same rows and give the same results.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <sstream>
#include <thread>

#include "csv_export.h"
#include "recorder.h"
#include "run_hash.h"
#include "store_fixture.h"
#include "visit_from_report.h"

namespace KbLinkStoreTest {
namespace {

using namespace KbLinkStore;

// Unix seconds of a UTC time, from the C library's own calendar.
std::int64_t UtcTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // std::tm counts years from 1900 and months from 0, so December 2026 goes in as 126 and 11.
    // timegm reads the fields as UTC, where mktime would read them in the machine's own time zone
    // and shift each expected hour.
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&time));
}

// Both the article address and the head code come from `code`: 0x1A gives an address that ends in
// /26 and the codes 0x1A and 5. Without `run` the visit belongs to no known run, which the daily
// totals count as a visit but not as a run.
Visit SampleVisit(std::int64_t hour, std::uint32_t code, const std::string& version, const std::string& run = {}) {
    Visit visit;
    visit.hour = hour;
    visit.outcome = Outcome::Article;
    visit.article = "https://kb.example.com/articles/" + std::to_string(code);
    visit.codes = CodesText({code, 5});
    visit.headCode = code;
    visit.productVersion = version;
    visit.productBuild = "4021";
    visit.productText = "Example";
    visit.productNumber = "7";
    visit.osName = "Windows";
    visit.osVersion = "10.0.19045";
    visit.osBitness = "64";
    visit.uiLanguage = "0x0407";
    visit.run = run;
    return visit;
}

// Half of the 64-bit range on either side takes in each hour used here and leaves room for
// arithmetic on the bounds without overflow. The visits keep the order in which the store hands
// them over, so a comparison with a list checks the order too.
std::vector<Visit> AllVisits(VisitStore& store) {
    std::vector<Visit> visits;
    store.ForEachVisit(INT64_MIN / 2, INT64_MAX / 2, [&](const Visit& visit) { visits.push_back(visit); });
    return visits;
}

// Waits for a condition that another thread brings about, for up to 20 s.
template <typename Condition>
bool Eventually(Condition condition) {
    // The steady clock does not jump when the system time is set. The condition is asked before
    // the deadline is looked at, so one that already holds returns at once, without a sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Each Open gives a separate store object on the same database, owned by the caller. The cases use
// this to stand for a restart, when the first object is already gone, or for a second instance,
// when both are alive.
struct CaseContext {
    Backend backend;
    std::string url;
    std::unique_ptr<VisitStore> Open() const { return OpenStore(url); }
};

// Compares whole visits, so a field that a backend drops, cuts or converts shows up as a
// difference. The four visits cover two hours with two visits each.
void VisitInRowOut(const CaseContext& context) {
    const std::int64_t hour = UtcTime(2026, 12, 25, 14);
    // 0xFFFFFFFF is the largest 32-bit code and does not fit a signed 32-bit column; it must not
    // come back negative or cut. The 64 letters give the run the length of a real run hash.
    Visit awkward = SampleVisit(hour, 0xFFFFFFFF, "12.5", std::string(64, 'a'));
    // Texts that a CSV writer, an array literal or a text protocol could
    // mangle: quotes, a backslash, braces, a comma, a line break, a NULL
    // that is a word, and UTF-8.
    awkward.productText = "Ex\"am\\ple {a,b} NULL";
    // A hex escape takes in all hex digits that follow it. The one before the `t` ends there
    // because `t` is not a hex digit; a letter from a to f in its place would become part of the
    // escape.
    awkward.extraText = "line one\nline two, \xC3\xA9t\xC3\xA9";
    // Code 0 is a real code and must come back as 0, while `noArticle` below has no head code at
    // all. A store that wrote 0 for a missing code would mix up the two.
    Visit zeroCode = SampleVisit(hour, 0, "1.0");
    zeroCode.outcome = Outcome::DefaultArticle;
    Visit none;
    none.hour = hour + 3600;
    none.outcome = Outcome::DamagedLink;
    Visit noArticle = SampleVisit(hour + 3600, 0x1A, "");
    noArticle.outcome = Outcome::NoArticle;
    noArticle.article.clear();
    noArticle.headCode.reset();
    noArticle.codes.clear();
    // The order matters: the hours ascend, and within one hour the visits must come back as they
    // were inserted for the comparison below to hold.
    const std::vector<Visit> visits{awkward, zeroCode, none, noArticle};

    const std::unique_ptr<VisitStore> store = context.Open();
    store->Insert(visits);
    EXPECT_EQ(AllVisits(*store), visits);
    EXPECT_EQ(store->CountVisits(), 4);
}

// Takes the two seconds on either side of a full hour: 14:59:59 must fall in the hour that starts
// at 14:00 and 15:00:00 in the next one. The null report fits a damaged link, from which nothing
// could be read.
void HourBucket(const CaseContext& context) {
    const std::int64_t lastSecond = UtcTime(2026, 12, 25, 14, 59, 59);
    const PendingVisit early = VisitFromReport(nullptr, Outcome::DamagedLink, "", lastSecond);
    const PendingVisit late = VisitFromReport(nullptr, Outcome::DamagedLink, "", lastSecond + 1);
    EXPECT_EQ(early.visit.hour, UtcTime(2026, 12, 25, 14));
    EXPECT_EQ(late.visit.hour, UtcTime(2026, 12, 25, 15));

    const std::unique_ptr<VisitStore> store = context.Open();
    store->Insert({early.visit, late.visit});
    std::vector<std::int64_t> inHour;
    // The upper bound is the very hour of the late visit, so this passes only if the range leaves
    // its end out. With an inclusive end, a visit on the border would be counted in two
    // neighbouring ranges.
    store->ForEachVisit(early.visit.hour, early.visit.hour + 3600,
                        [&](const Visit& visit) { inHour.push_back(visit.hour); });
    EXPECT_EQ(inHour, std::vector<std::int64_t>{early.visit.hour});
}

// The key of a day lives in the store, not in the instance: whoever asks first settles it, and
// others get the same one. Equal keys make equal hashes of one instance ID, and a new key each day
// keeps the hashes of two days from being matched.
void RunHashPerDay(const CaseContext& context) {
    const std::int64_t day = DayNumber(UtcTime(2026, 12, 25));
    const std::unique_ptr<VisitStore> first = context.Open();
    const std::unique_ptr<VisitStore> second = context.Open();  // another instance on the same store
    const std::string key = first->RunKey(day);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(first->RunKey(day), key);
    EXPECT_EQ(second->RunKey(day), key) << "two instances must count a run once";
    const std::string nextKey = second->RunKey(day + 1);
    EXPECT_NE(nextKey, key);

    const std::string id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    EXPECT_EQ(RunHash(first->RunKey(day), id), RunHash(second->RunKey(day), id));
    EXPECT_NE(RunHash(key, id), RunHash(nextKey, id)) << "one run on two days gives two hashes";

    // The bound is exclusive: `day` loses its key and `day + 1` keeps its own. The second instance
    // handed out the old key above, so the next check also fails if it goes on answering from
    // memory after the first one deleted the key.
    first->DeleteRunKeysBefore(day + 1);
    EXPECT_NE(second->RunKey(day), key) << "a deleted key is gone for good";
    EXPECT_EQ(second->RunKey(day + 1), nextKey);
}

void RetentionKeepsDailyTotals(const CaseContext& context) {
    // The clock is atomic because the recorder may read it on another thread while the test moves
    // it. The clock and the log are declared before the recorder, so they are destroyed after it
    // and stay valid for as long as it can use them.
    std::atomic<std::int64_t> now{UtcTime(2026, 1, 10, 12)};
    RecorderOptions options;
    options.retainDays = 30;
    options.batchWindow = std::chrono::milliseconds(20);
    std::ostringstream log;
    Recorder recorder(context.Open(), options, [&now] { return now.load(); }, log);
    // The visit goes in without a run hash, only with the instance ID beside it; the recorder has
    // to turn equal IDs into equal runs. An ASSERT leaves only this lambda, not the test.
    auto record = [&](std::uint32_t code, const std::string& id) {
        PendingVisit pending{SampleVisit(HourStart(now), code, "12.5"), now, id, {}};
        pending.visit.run.clear();
        ASSERT_TRUE(recorder.Record(pending));
    };
    record(0x1A, "run A");
    record(0x1A, "run A");
    record(0x1A, "run B");
    // January's visits must be in the store before the clock moves on, or the upkeep two months
    // later might find nothing to total and delete.
    ASSERT_TRUE(Eventually([&] { return recorder.Health().stored == 3; })) << log.str();

    // Two months on: January is past the 30 days kept.
    now = UtcTime(2026, 3, 15, 12);
    record(0x2B, "run C");
    ASSERT_TRUE(Eventually([&] { return recorder.Health().stored == 4; })) << log.str();
    // The recorder owns the first store, so the test looks at the rows through a second one on the
    // same database.
    const std::unique_ptr<VisitStore> reader = context.Open();
    ASSERT_TRUE(Eventually([&] { return reader->CountVisits() == 1; })) << "January's visits stayed";
    EXPECT_EQ(AllVisits(*reader).at(0).headCode, 0x2Bu);

    const std::int64_t january10 = DayNumber(UtcTime(2026, 1, 10));
    // Run A came twice and run B once, which makes 3 visits and 2 runs in each row. The range
    // asked for below reaches 100 days on and so includes March 15, day 64; that it gives no row
    // shows that a day still open has no totals.
    const std::vector<DailyTotal> expected{
        {january10, "code", 0x1A, "", 3, 2},
        {january10, "code-version", 0x1A, "12.5", 3, 2},
        {january10, "version", -1, "12.5", 3, 2},
    };
    EXPECT_EQ(reader->DailyTotals(january10, january10 + 100), expected) << "the totals outlive the visits";
    EXPECT_TRUE(log.str().empty()) << log.str();
}

void SecondStartReusesSchema(const CaseContext& context) {
    const std::int64_t hour = UtcTime(2026, 12, 25, 14);
    // The temporary store is destroyed at the end of this statement, so the second Open meets a
    // finished database with its tables and one row. Creating the tables again would fail, or lose
    // that row.
    context.Open()->Insert({SampleVisit(hour, 0x1A, "12.5")});
    const std::unique_ptr<VisitStore> again = context.Open();
    again->Insert({SampleVisit(hour, 0x2B, "12.5")});
    EXPECT_EQ(again->CountVisits(), 2);
}

void NewerSchemaRefusesToStart(const CaseContext& context) {
    // Makes the schema and closes the store at once; the version can then be raised from outside,
    // as a later program would leave it.
    context.Open();
    ASSERT_EQ(ExecuteSql(context.backend, context.url,
                         "UPDATE kblink_schema SET version = " + std::to_string(SchemaVersion + 1)),
              "");
    // The exception is caught here, not just expected, because its text matters: it must name the
    // version found and say that it is newer. A second Open that succeeds is reported as a
    // failure.
    try {
        context.Open();
        ADD_FAILURE() << "a store with a newer schema was opened";
    } catch (const SchemaTooNewError& error) {
        EXPECT_NE(std::string(error.what()).find("version " + std::to_string(SchemaVersion + 1)), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("newer"), std::string::npos) << error.what();
    }
}

void DayClosedOnce(const CaseContext& context) {
    const std::int64_t day = DayNumber(UtcTime(2026, 12, 24));
    const std::int64_t hour = day * SecondsPerDay + 3600;
    Visit noCode;
    noCode.hour = hour;
    const std::unique_ptr<VisitStore> store = context.Open();
    // Five visits fall on `day` and one on the day after. Run r1 opens 0x1A twice under 12.5 and
    // r2 once under 12.6, so the code has 3 visits but 2 runs. The 0x2B visit has an empty run,
    // and `noCode` has neither code nor version.
    store->Insert({SampleVisit(hour, 0x1A, "12.5", "r1"), SampleVisit(hour + 7200, 0x1A, "12.5", "r1"),
                   SampleVisit(hour, 0x1A, "12.6", "r2"), SampleVisit(hour, 0x2B, "12.6", ""), noCode,
                   SampleVisit(hour + SecondsPerDay, 0x1A, "12.5", "r3")});
    store->CloseDaysBefore(day + 1);
    // The rows are ordered by kind, then code, then version; -1 stands for no code and the empty
    // text for no version. Version 12.6 has 2 visits, from 0x1A and 0x2B, but 1 run, since the
    // empty run is not counted.
    const std::vector<DailyTotal> expected{
        {day, "code", -1, "", 1, 0},
        {day, "code", 0x1A, "", 3, 2},
        {day, "code", 0x2B, "", 1, 0},
        {day, "code-version", -1, "", 1, 0},
        {day, "code-version", 0x1A, "12.5", 2, 1},
        {day, "code-version", 0x1A, "12.6", 1, 1},
        {day, "code-version", 0x2B, "12.6", 1, 0},
        {day, "version", -1, "", 1, 0},
        {day, "version", -1, "12.5", 2, 1},
        {day, "version", -1, "12.6", 2, 1},
    };
    EXPECT_EQ(store->DailyTotals(day, day + 10), expected);
    // Again, and from another instance: the day is closed, nothing is added.
    store->CloseDaysBefore(day + 1);
    context.Open()->CloseDaysBefore(day + 1);
    EXPECT_EQ(store->DailyTotals(day, day + 10), expected);
    // The next day holds a single visit, which gives one row of each kind: code, code-version and
    // version.
    store->CloseDaysBefore(day + 2);
    EXPECT_EQ(store->DailyTotals(day + 1, day + 2).size(), 3u);
}

void ExportWritesCsv(const CaseContext& context) {
    // The export takes whole days and includes both ends, so `day, day` means one day. The visits
    // at 23:00 the day before and at 00:00 the day after sit on its borders and must stay out; the
    // returned 2 does not count the header line.
    const std::int64_t day = DayNumber(UtcTime(2026, 12, 25));
    Visit visit = SampleVisit(day * SecondsPerDay + 14 * 3600, 0x1A, "12.5", "ab12");
    visit.productText = "Say \"hi\", then\r\nleave";
    Visit before = SampleVisit((day - 1) * SecondsPerDay + 23 * 3600, 0x2B, "12.5");
    Visit after = SampleVisit((day + 1) * SecondsPerDay, 0x2B, "12.5");
    Visit damaged;
    damaged.hour = day * SecondsPerDay + 23 * 3600;
    const std::unique_ptr<VisitStore> store = context.Open();
    store->Insert({visit, before, after, damaged});
    std::ostringstream out;
    EXPECT_EQ(WriteVisitsCsv(*store, day, day, out), 2);
    // The product text has quotes, a comma and a line break, so it is quoted and its quotes are
    // doubled. Code 0x1A shows as 26 in the address and as eight hex digits in the code columns.
    // The damaged visit has only its hour and outcome; its other 13 columns are empty.
    EXPECT_EQ(out.str(),
              "hour,outcome,article,codes,head_code,product_version,product_build,product_text,extra_text,"
              "product_number,os_name,os_version,os_bitness,ui_language,run\r\n"
              "2026-12-25T14:00:00Z,article,https://kb.example.com/articles/26,0x0000001A+0x00000005,0x0000001A,"
              "12.5,4021,\"Say \"\"hi\"\", then\r\nleave\",,7,Windows,10.0.19045,64,0x0407,ab12\r\n"
              "2026-12-25T23:00:00Z,damaged-link,,,,,,,,,,,,,\r\n");
}

// A store of schema 2 (no day counts) whose days were closed already: it is
// migrated at the start, and the next upkeep counts its closed days from the
// visits they still have, once, without totalling them again.
void MigratesClosedDaysToDayCounts(const CaseContext& context) {
    const std::int64_t day = DayNumber(UtcTime(2026, 12, 20));
    const std::int64_t hour = day * SecondsPerDay + 3600;
    const std::vector<Visit> visits{SampleVisit(hour, 0x1A, "12.5", "r1"), SampleVisit(hour + 3600, 0x1A, "12.6", "r1"),
                                    SampleVisit(hour, 0x2B, "12.6", "r2"),
                                    SampleVisit(hour + SecondsPerDay, 0x1A, "12.5", "r3")};
    {
        // The block closes the store before its tables are taken apart below, so no open
        // connection holds a lock or an old picture of the schema.
        const std::unique_ptr<VisitStore> store = context.Open();
        store->Insert(visits);
        store->CloseDaysBefore(day + 1);
    }
    // Takes away what the later schema added, along with its version row. The index goes before
    // the column, because SQLite refuses to drop a column that an index still uses.
    ASSERT_EQ(ExecuteSql(context.backend, context.url,
                         "DROP TABLE day_counts; DROP TABLE counted_days; DROP INDEX visits_by_link_hour; "
                         "ALTER TABLE visits DROP COLUMN link_digest; DELETE FROM kblink_schema WHERE version = 3"),
              "");
    const std::unique_ptr<VisitStore> store = context.Open();
    const std::vector<DailyTotal> totals = store->DailyTotals(day, day + 10);
    EXPECT_TRUE(store->CountedDays(day, day + 10).empty());
    const std::int64_t from = day * SecondsPerDay;
    const std::int64_t to = (day + 2) * SecondsPerDay;
    // This count, straight from the visits, is the yardstick. The free CountVisits must match it
    // now, while no day is counted, and again below, when the first day has day counts and the
    // second does not.
    const std::vector<VisitCountRow> fromVisits = store->CountVisitsBy(VisitCount::ByCode, from, to, {});
    EXPECT_EQ(CountVisits(*store, VisitCount::ByCode, from, to, {}), fromVisits);
    store->CloseDaysBefore(day + 1);
    context.Open()->CloseDaysBefore(day + 1);
    EXPECT_EQ(store->CountedDays(day, day + 10), std::vector<std::int64_t>{day});
    EXPECT_EQ(store->DailyTotals(day, day + 10), totals) << "a closed day was totalled again";
    // On the first day 0x1A was opened under 12.5 and under 12.6, both times by r1: 2 visits, 1
    // run. Adding up the runs of the two versions would wrongly give 2.
    EXPECT_EQ(store->SumDayCounts("code", false, day, day + 1, 0x1A),
              (std::vector<VisitCountRow>{{0x1A, "", "", 2, 1}}));
    EXPECT_EQ(CountVisits(*store, VisitCount::ByCode, from, to, {}), fromVisits);
    // Three visits of the counted day and one of the open day make 4; the runs are r1 and r2 on
    // the first day and r3 on the second.
    EXPECT_EQ(CountVisits(*store, VisitCount::All, from, to, {}),
              (std::vector<VisitCountRow>{{-1, "", "", 4, 3}}));
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores, as GoogleTest demands of parameter names.
struct StoreCase {
    const char* name;
    void (*run)(const CaseContext&);
};

// A case runs only when it is listed here, and then on both backends: 9 entries give 18 tests.
const StoreCase kStoreCases[] = {
    {"VisitInRowOut", VisitInRowOut},
    {"HourBucket", HourBucket},
    {"RunHashPerDay", RunHashPerDay},
    {"RetentionKeepsDailyTotals", RetentionKeepsDailyTotals},
    {"SecondStartReusesSchema", SecondStartReusesSchema},
    {"NewerSchemaRefusesToStart", NewerSchemaRefusesToStart},
    {"DayClosedOnce", DayClosedOnce},
    {"MigratesClosedDaysToDayCounts", MigratesClosedDaysToDayCounts},
    {"ExportWritesCsv", ExportWritesCsv},
};

class StoreCases : public testing::TestWithParam<std::tuple<Backend, StoreCase>> {};

TEST_P(StoreCases, Holds) {
    const auto& [backend, storeCase] = GetParam();
    std::string skip;
    // An empty URL means that there is no store to test, and `skip` then says why. The store is
    // made anew for each pair of backend and case, so the cases do not depend on their order.
    const std::string url = FreshStoreUrl(backend, skip);
    if (url.empty()) {
        // Without a server the PostgreSQL cases cannot run; CI installs one.
        GTEST_SKIP() << BackendName(backend) << ": " << skip;
    }
    // A fault that a case does not expect ends it here as a failure with the store's own text.
    try {
        storeCase.run(CaseContext{backend, url});
    } catch (const StoreError& error) {
        FAIL() << "StoreError: " << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(BothStores, StoreCases,
                         testing::Combine(testing::Values(Backend::Sqlite, Backend::Postgres),
                                          testing::ValuesIn(kStoreCases)),
                         [](const testing::TestParamInfo<StoreCases::ParamType>& info) {
                             // Makes names such as SQLite_VisitInRowOut. The fixture also builds
                             // folder and database names from them, so two equal names would share
                             // one store.
                             return std::string(BackendName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace KbLinkStoreTest
