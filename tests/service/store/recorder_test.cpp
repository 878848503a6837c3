// The recorder against a store that the test controls: batches by size and by
// time, a full queue, a store that is down, the flush at exit, the daily
// maintenance on the injected clock, and the run hash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "recorder.h"
#include "run_hash.h"

namespace KbLinkStoreTest {
namespace {

using namespace KbLinkStore;
using namespace std::chrono_literals;

// What the fake store saw, shared with the test while the recorder owns the store.
struct StoreLog {
    // Guards the fields below: the recorder's writer changes them through FakeStore while the test
    // reads them, so the tests lock it too.
    std::mutex mutex;
    std::condition_variable changed;
    // The size of each insert that succeeded; a failed attempt leaves no entry.
    std::vector<std::size_t> batches;
    std::vector<Visit> visits;
    std::vector<std::string> maintenance;  // "close D", "delete H", "keys D", in order
    std::map<std::int64_t, std::string> keys;
    int keyRequests = 0;
    // Makes Insert and the maintenance calls throw, while RunKey still answers.
    bool down = false;
    // Holds Insert alone, until Set clears it and wakes the waiting thread.
    bool blocked = false;

    // Takes the flag as a pointer to member, so one method serves both. The lock ends before
    // notify_all, so that a woken Insert does not run straight into a held mutex.
    void Set(bool StoreLog::*flag, bool value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            this->*flag = value;
        }
        changed.notify_all();
    }
};

// Stands in for the database: writes, maintenance and key requests go to the shared StoreLog, and
// the reading methods return nothing. The log is shared because the recorder owns and destroys the
// store, while the test looks at the results afterwards.
class FakeStore : public VisitStore {
public:
    explicit FakeStore(std::shared_ptr<StoreLog> log) : log_(std::move(log)) {}

    std::string RunKey(std::int64_t day) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        ++log_->keyRequests;
        // emplace keeps a key that is already there, so a day has the same key however often it is
        // asked for.
        auto [key, made] = log_->keys.emplace(day, FreshRunKey());
        return key->second;
    }
    // Only noted: the keys stay in the map, so a test can still compute the expected hash with
    // them.
    void DeleteRunKeysBefore(std::int64_t day) override { Note("keys " + std::to_string(day)); }
    void Insert(const std::vector<Visit>& visits) override {
        std::unique_lock<std::mutex> lock(log_->mutex);
        // The wait releases the mutex, so the test can go on reading the log while an insert hangs
        // here.
        log_->changed.wait(lock, [this] { return !log_->blocked; });
        // Checked before anything is stored, so the retry of a failed batch does not count its
        // visits twice.
        if (log_->down) {
            throw StoreError("the fake store is down");
        }
        log_->batches.push_back(visits.size());
        log_->visits.insert(log_->visits.end(), visits.begin(), visits.end());
    }
    void CloseDaysBefore(std::int64_t day) override { Note("close " + std::to_string(day)); }
    void DeleteVisitsBefore(std::int64_t hour) override { Note("delete " + std::to_string(hour)); }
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

private:
    void Note(const std::string& what) {
        std::lock_guard<std::mutex> lock(log_->mutex);
        if (log_->down) {
            throw StoreError("the fake store is down");
        }
        log_->maintenance.push_back(what);
    }
    std::shared_ptr<StoreLog> log_;
};

// The division cuts to the start of day 20812 and the sum adds twelve hours, which gives
// 1798200000. From noon, small shifts such as kNoon + 60 stay in the same day, and kNoon - 86400
// is surely yesterday.
constexpr std::int64_t kNoon = 1798200000 / 86400 * 86400 + 12 * 3600;  // 2026-12-25T12:00:00Z

PendingVisit AVisit(std::int64_t at = kNoon, const std::string& instanceId = {}) {
    PendingVisit pending;
    pending.at = at;
    pending.visit.hour = HourStart(at);
    pending.visit.outcome = Outcome::NoArticle;
    pending.instanceId = instanceId;
    return pending;
}

// The search moves on by one character, so overlapping matches count: "aa" is found twice in
// "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Polls every 5 ms and returns as soon as the condition holds, so the 20 seconds are spent only on
// a failure. The condition takes the locks it needs itself; calling this with the store's mutex
// held would deadlock with StoredInFake.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The recorder made here refers to now_ and log_, so it has to go before the fixture does; the
// tests keep it as a local variable for that. now_ is atomic because the recorder may read the
// clock on its own thread while a test moves it.
class RecorderTest : public testing::Test {
protected:
    std::unique_ptr<Recorder> Make(RecorderOptions options) {
        return std::make_unique<Recorder>(std::make_unique<FakeStore>(store_), options,
                                          [this] { return now_.load(); }, log_);
    }
    std::size_t StoredInFake() {
        std::lock_guard<std::mutex> lock(store_->mutex);
        return store_->visits.size();
    }

    std::shared_ptr<StoreLog> store_ = std::make_shared<StoreLog>();
    std::atomic<std::int64_t> now_{kNoon};
    std::ostringstream log_;
};

TEST_F(RecorderTest, ThousandVisitsMakeABatchBeforeTheWindowEnds) {
    RecorderOptions options;
    // Longer than the 20 seconds that Eventually waits, so the 2000 visits can only have been
    // written because of the batch size. The last 500 fill no batch and are left for the exit.
    options.batchWindow = 30s;
    auto recorder = Make(options);
    for (int i = 0; i < 2500; ++i) {
        ASSERT_TRUE(recorder->Record(AVisit()));
    }
    ASSERT_TRUE(Eventually([&] { return StoredInFake() >= 2000; })) << "the size of a batch did not start a write";
    recorder.reset();  // the rest is written at exit
    std::lock_guard<std::mutex> lock(store_->mutex);
    EXPECT_EQ(store_->visits.size(), 2500u);
    for (std::size_t size : store_->batches) {
        EXPECT_LE(size, 1000u);
    }
}

TEST_F(RecorderTest, TheWindowWritesASingleVisit) {
    RecorderOptions options;
    options.batchWindow = 50ms;
    auto recorder = Make(options);
    ASSERT_TRUE(recorder->Record(AVisit()));
    EXPECT_TRUE(Eventually([&] { return recorder->Health().stored == 1; }));
    // Holds only if the visit has left the queue's count by the time it counts as stored.
    EXPECT_EQ(recorder->Health().queued, 0u);
}

TEST_F(RecorderTest, AFullQueueDropsAndCounts) {
    RecorderOptions options;
    options.batchWindow = 10ms;
    options.queueLimit = 10;
    // Set before the recorder exists, so that the first insert cannot slip through.
    store_->Set(&StoreLog::blocked, true);
    auto recorder = Make(options);
    ASSERT_TRUE(recorder->Record(AVisit()));
    ASSERT_TRUE(Eventually([&] { return recorder->Health().queued == 1 && StoredInFake() == 0; }));
    // The writer holds the first visit, waiting on the store; the limit
    // counts it with the nine that the queue still takes.
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(recorder->Record(AVisit()));
    }
    // One visit in the writer and nine in the queue reach the limit of 10, so these two are
    // refused and make up the dropped count of 2.
    EXPECT_FALSE(recorder->Record(AVisit()));
    EXPECT_FALSE(recorder->Record(AVisit()));
    StoreHealth health = recorder->Health();
    EXPECT_EQ(health.dropped, 2u);
    EXPECT_EQ(health.queued, 10u);
    store_->Set(&StoreLog::blocked, false);
    EXPECT_TRUE(Eventually([&] { return recorder->Health().stored == 10; }));
    EXPECT_EQ(recorder->Health().dropped, 2u);
}

TEST_F(RecorderTest, AStoreThatIsDownIsRetriedAndReportedOnce) {
    RecorderOptions options;
    options.batchWindow = 10ms;
    options.longestBackoff = 40ms;
    store_->Set(&StoreLog::down, true);
    auto recorder = Make(options);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(recorder->Record(AVisit()));
    }
    ASSERT_TRUE(Eventually([&] { return !recorder->Health().reachable; }));
    // With the backoff capped at 40 ms, this leaves room for several attempts. The visits have to
    // stay queued through them all.
    std::this_thread::sleep_for(300ms);  // several retries
    StoreHealth health = recorder->Health();
    EXPECT_EQ(health.fault, "the fake store is down");
    EXPECT_EQ(health.queued, 5u);
    EXPECT_EQ(health.stored, 0u);

    store_->Set(&StoreLog::down, false);
    ASSERT_TRUE(Eventually([&] { return recorder->Health().stored == 5; }));
    EXPECT_TRUE(recorder->Health().reachable);
    // The recorder goes first, so that nothing writes to the stream while it is read. The exact
    // comparison fails on a repeated message, so however many retries there were, the outage and
    // the recovery are reported once each.
    recorder.reset();
    const std::string log = log_.str();
    EXPECT_EQ(log,
              "kblink serve: store: the fake store is down; visits wait in the queue and are retried\n"
              "kblink serve: store: writing visits again\n");
}

TEST_F(RecorderTest, ExitWithTheStoreDownGivesUpAndCounts) {
    RecorderOptions options;
    options.batchWindow = 10ms;
    options.longestBackoff = 200ms;
    store_->Set(&StoreLog::down, true);
    auto recorder = Make(options);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(recorder->Record(AVisit()));
    }
    // Times only the destructor, which has to give up on a dead store instead of retrying for
    // ever, and to log how many visits were lost.
    const auto start = std::chrono::steady_clock::now();
    recorder.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_NE(log_.str().find("3 visits not written at exit"), std::string::npos) << log_.str();
}

TEST_F(RecorderTest, MaintenanceRunsOncePerDayAfterTheGrace) {
    RecorderOptions options;
    options.batchWindow = 10ms;
    options.retainDays = 400;
    options.closeGraceSeconds = 600;
    // Days count from the epoch, here 20812. The first run then closes the days before 20812,
    // deletes visits before hour 1763596800, which is day 20412, and removes the keys before
    // 20811, so yesterday's key survives.
    const std::int64_t today = kNoon / 86400;
    auto recorder = Make(options);
    // Returns a copy made under the lock, so the checks below compare it without holding the
    // mutex.
    auto maintenance = [&] {
        std::lock_guard<std::mutex> lock(store_->mutex);
        return store_->maintenance;
    };
    const std::vector<std::string> first{"close " + std::to_string(today),
                                         "delete " + std::to_string((today - 400) * 86400),
                                         "keys " + std::to_string(today - 1)};
    ASSERT_TRUE(Eventually([&] { return maintenance().size() == 3; }));
    EXPECT_EQ(maintenance(), first);

    now_ = (today + 1) * 86400 + 300;  // five minutes into the next day: still open
    // Real time, enough for several batch windows of 10 ms, in which a run that came too early
    // would show up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(maintenance().size(), 3u);
    // 660 seconds into day 20813 is past the grace of 600, so three more entries follow, the first
    // of them "close 20813".
    now_ = (today + 1) * 86400 + 660;
    ASSERT_TRUE(Eventually([&] { return maintenance().size() == 6; }));
    EXPECT_EQ(maintenance().at(3), "close " + std::to_string(today + 1));
}

TEST_F(RecorderTest, AStoreThatCannotBeOpenedAtStartIsOpenedLater) {
    RecorderOptions options;
    options.batchWindow = 10ms;
    options.longestBackoff = 20ms;
    std::atomic<int> attempts{0};
    Recorder recorder(
        [&]() -> std::unique_ptr<VisitStore> {
            // The first three attempts throw and the fourth opens the store. The counter is atomic
            // since later attempts may come from the recorder's thread.
            if (++attempts < 4) {
                throw StoreError("not there yet");
            }
            return std::make_unique<FakeStore>(store_);
        },
        options, [this] { return now_.load(); }, log_);
    EXPECT_FALSE(recorder.Health().reachable);
    // A visit is accepted while there is no store yet, and is written once one opens.
    ASSERT_TRUE(recorder.Record(AVisit()));
    ASSERT_TRUE(Eventually([&] { return recorder.Health().stored == 1; }));
    EXPECT_TRUE(recorder.Health().reachable);
    EXPECT_EQ(Occurrences(log_.str(), "not there yet"), 1u) << log_.str();
}

TEST_F(RecorderTest, ASchemaTooNewStopsTheStart) {
    // Unlike the StoreError of the test above, this error has to leave the constructor, so the
    // first attempt to open the store must happen there and not on a later retry.
    EXPECT_THROW(Recorder([]() -> std::unique_ptr<VisitStore> { throw SchemaTooNewError("version 9"); },
                          RecorderOptions{}, [this] { return now_.load(); }, log_),
                 SchemaTooNewError);
}

// The link digest is made as the run hash is: under the key of the visit's
// day while it lives, and not at all after.
TEST_F(RecorderTest, LinkDigestReplacesTheLinksHash) {
    RecorderOptions options;
    options.batchWindow = 10ms;
    auto recorder = Make(options);
    const std::string hash = LinkTextHash("1=Windows&8=12.5");
    // Today, yesterday and the day before: the first two days have living keys, the third has
    // none, so its visit is stored with an empty digest.
    for (const std::int64_t at : {kNoon, kNoon - 86400, kNoon - 2 * 86400}) {
        PendingVisit pending = AVisit(at);
        pending.linkHash = hash;
        recorder->Record(pending);
    }
    recorder->Record(AVisit(kNoon));  // a damaged link: no text, no digest
    ASSERT_TRUE(Eventually([&] { return StoredInFake() == 4; }));
    std::lock_guard<std::mutex> lock(store_->mutex);
    const std::vector<Visit>& visits = store_->visits;
    // Inserts append in the order of recording, so the index here is the order of the Record
    // calls, even if they came in several batches. keys.at throws if the recorder never asked for
    // that day's key.
    EXPECT_EQ(visits[0].linkDigest, LinkDigest(store_->keys.at(kNoon / 86400), hash));
    EXPECT_EQ(visits[1].linkDigest, LinkDigest(store_->keys.at(kNoon / 86400 - 1), hash));
    EXPECT_NE(visits[1].linkDigest, visits[0].linkDigest) << "the digests of two days differ";
    EXPECT_EQ(visits[2].linkDigest, "");
    EXPECT_EQ(visits[3].linkDigest, "");
}

TEST_F(RecorderTest, RunHashReplacesTheInstanceId) {
    RecorderOptions options;
    options.batchWindow = 10ms;
    auto recorder = Make(options);
    const std::string id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    recorder->Record(AVisit(kNoon, id));
    recorder->Record(AVisit(kNoon + 60, id));
    recorder->Record(AVisit(kNoon, "another run"));
    recorder->Record(AVisit(kNoon - 86400, id));      // yesterday: its key still lives
    recorder->Record(AVisit(kNoon - 2 * 86400, id));  // its key is gone: no run
    recorder->Record(AVisit(kNoon));                  // no instance ID
    ASSERT_TRUE(Eventually([&] { return StoredInFake() == 6; }));
    std::lock_guard<std::mutex> lock(store_->mutex);
    const std::vector<Visit>& visits = store_->visits;
    EXPECT_EQ(visits[0].run, RunHash(store_->keys.at(kNoon / 86400), id));
    // The same instance on the same day gives the same run, though the two visits are a minute
    // apart.
    EXPECT_EQ(visits[1].run, visits[0].run);
    EXPECT_NE(visits[2].run, visits[0].run);
    EXPECT_EQ(visits[3].run, RunHash(store_->keys.at(kNoon / 86400 - 1), id));
    EXPECT_EQ(visits[4].run, "");
    EXPECT_EQ(visits[5].run, "");
    // Six visits over three days make two requests: today's key is reused for later visits, and
    // the day whose key is gone is not asked for at all.
    EXPECT_EQ(store_->keyRequests, 2) << "one key request per day";
}

}  // namespace
}  // namespace KbLinkStoreTest
