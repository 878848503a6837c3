#include "recorder.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "run_hash.h"

namespace KbLinkStore {

std::int64_t SystemClock() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Recorder::Recorder(StoreOpener open, RecorderOptions options, Clock clock, std::ostream& log)
    : open_(std::move(open)), options_(options), clock_(std::move(clock)), log_(log) {
    OpenStore();
    writerRuns_ = true;
    writer_ = std::thread([this] { WriterLoop(); });
}

Recorder::Recorder(std::unique_ptr<VisitStore> store, RecorderOptions options, Clock clock, std::ostream& log)
    : store_(std::move(store)), options_(options), clock_(std::move(clock)), log_(log) {
    writerRuns_ = true;
    writer_ = std::thread([this] { WriterLoop(); });
}

bool Recorder::OpenStore() {
    if (store_) {
        return true;
    }
    if (!open_) {
        return false;
    }
    try {
        store_ = open_();
    } catch (const SchemaTooNewError&) {
        // Writing into a schema this build does not know could damage it.
        if (writerRuns_) {
            ReportFault("the store's schema became newer than this kblink knows; visits are not written");
            return false;
        }
        throw;
    } catch (const StoreError& error) {
        ReportFault(error.what());
        return false;
    }
    return true;
}

Recorder::~Recorder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

namespace {

// Each thread's shard, given out in turn as threads first record.
std::size_t ThreadShard(std::size_t shards) {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t shard = next.fetch_add(1, std::memory_order_relaxed);
    return shard % shards;
}

}  // namespace

bool Recorder::Record(PendingVisit visit) {
    // The limit counts every visit held in memory, the writer's too.
    const std::size_t held = held_.fetch_add(1, std::memory_order_relaxed);
    if (held >= options_.queueLimit || stopping_.load(std::memory_order_relaxed)) {
        held_.fetch_sub(1, std::memory_order_relaxed);
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Shard& shard = shards_[ThreadShard(ShardCount)];
    {
        std::lock_guard<std::mutex> lock(shard.mutex);
        shard.visits.push_back(std::move(visit));
    }
    // A full batch wakes the writer before its window ends. The count is
    // changed outside the writer's lock, so the lock is taken once between the
    // count and the wake-up: the writer has then either not yet looked at the
    // count, or is already waiting and is woken. Without it, a writer held up
    // between its look and its wait slept through the whole window.
    if ((held + 1) % options_.batchLimit == 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_one();
    }
    return true;
}

bool Recorder::Record(const KbLinkDecoder::LinkReport* report, Outcome outcome, const std::string& article) {
    return Record(VisitFromReport(report, outcome, article, clock_()));
}

StoreHealth Recorder::Health() const {
    StoreHealth health;
    health.stored = stored_.load();
    health.dropped = dropped_.load();
    health.queued = held_.load();
    std::lock_guard<std::mutex> lock(mutex_);
    health.reachable = fault_.empty();
    health.fault = fault_;
    return health;
}

void Recorder::TakeQueued(std::vector<PendingVisit>& taken) {
    taken.clear();
    for (std::size_t i = 0; i < ShardCount; ++i) {
        std::vector<PendingVisit>& spare = spares_[i];
        {
            std::lock_guard<std::mutex> lock(shards_[i].mutex);
            shards_[i].visits.swap(spare);
        }
        std::move(spare.begin(), spare.end(), std::back_inserter(taken));
        spare.clear();
    }
}

void Recorder::WriterLoop() {
    std::vector<PendingVisit> taken;  // the queue as the writer took it
    std::size_t next = 0;             // the first visit of `taken` not in `ready` yet
    std::vector<Visit> ready;         // the batch being written, kept as it is for a retry
    std::chrono::milliseconds backoff{0};
    std::chrono::steady_clock::time_point giveUpAt{};
    for (;;) {
        const bool idle = ready.empty() && next == taken.size();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (idle) {
                wake_.wait_for(lock, options_.batchWindow,
                               [this] { return stopping_ || held_.load() >= options_.batchLimit; });
            } else if (backoff.count() > 0) {
                wake_.wait_for(lock, backoff, [this] { return stopping_.load(); });
            }
        }
        // Read before the queue is taken: a visit recorded before the stop
        // is then in what the writer takes, and none comes after.
        const bool stopping = stopping_.load();
        if (idle) {
            TakeQueued(taken);
            next = 0;
        }
        if (stopping && taken.empty() && ready.empty()) {
            // A request that counted its visit before the stop may still be
            // putting it into its shard: it is taken on the next turn.
            if (held_.load() == 0) {
                return;
            }
            std::this_thread::yield();
            continue;
        }
        if (stopping && giveUpAt == std::chrono::steady_clock::time_point{}) {
            giveUpAt = std::chrono::steady_clock::now() + options_.longestBackoff;
        }
        if (OpenStore()) {
            Maintain(clock_());
        }
        if (store_ && (ready.empty() ? PrepareBatch(taken, next, ready) : true) && WriteBatch(ready)) {
            backoff = std::chrono::milliseconds{0};
            continue;
        }
        if (ready.empty() && next == taken.size()) {
            continue;  // nothing was waiting
        }
        if (stopping && std::chrono::steady_clock::now() >= giveUpAt) {
            // The store stayed down while the service stopped: what is left
            // is dropped, counted and said, rather than holding up the exit.
            std::vector<PendingVisit> rest;
            TakeQueued(rest);
            const std::size_t lost = ready.size() + (taken.size() - next) + rest.size();
            dropped_.fetch_add(lost);
            held_.fetch_sub(lost);
            log_ << ("kblink serve: store: " + std::to_string(lost) + " visits not written at exit\n") << std::flush;
            return;
        }
        backoff = std::min(options_.longestBackoff, std::max(std::chrono::milliseconds{50}, backoff * 2));
        if (stopping) {
            backoff = std::min(backoff, std::chrono::milliseconds{500});
        }
    }
}

bool Recorder::PrepareBatch(std::vector<PendingVisit>& taken, std::size_t& next, std::vector<Visit>& ready) {
    const std::size_t end = std::min(taken.size(), next + options_.batchLimit);
    if (next == end) {
        return false;
    }
    const std::int64_t today = DayNumber(clock_());
    try {
        for (std::size_t i = next; i < end; ++i) {
            PendingVisit& pending = taken[i];
            const std::int64_t day = DayNumber(pending.at);
            // A visit whose day's key is gone already keeps no run: a new key
            // for an old day would live on past its 48 hours.
            if (!pending.instanceId.empty() && day >= today - 1) {
                pending.visit.run = RunOf(day, pending.instanceId);
            }
            // Likewise the link digest: it can be matched only while the key lives.
            if (!pending.linkHash.empty() && day >= today - 1) {
                pending.visit.linkDigest = LinkDigest(RunKeyOf(day), pending.linkHash);
            }
        }
    } catch (const StoreError& error) {
        ReportFault(error.what());
        return false;
    }
    ready.reserve(end - next);
    for (; next < end; ++next) {
        taken[next].instanceId.clear();
        taken[next].linkHash.clear();
        ready.push_back(std::move(taken[next].visit));
    }
    return true;
}

bool Recorder::WriteBatch(std::vector<Visit>& ready) {
    try {
        store_->Insert(ready);
    } catch (const StoreError& error) {
        ReportFault(error.what());
        return false;
    }
    stored_.fetch_add(ready.size());
    held_.fetch_sub(ready.size());
    ready.clear();
    ReportRecovery();
    return true;
}

void Recorder::Maintain(std::int64_t now) {
    const std::int64_t closedBefore = DayNumber(now - options_.closeGraceSeconds);
    if (closedBefore == maintainedDay_) {
        return;
    }
    const std::int64_t today = DayNumber(now);
    try {
        // Days are totalled before retention removes their visits.
        store_->CloseDaysBefore(closedBefore);
        store_->DeleteVisitsBefore((today - options_.retainDays) * SecondsPerDay);
        store_->DeleteRunKeysBefore(today - 1);
    } catch (const StoreError& error) {
        ReportFault(error.what());
        return;
    }
    runKeys_.erase(runKeys_.begin(), runKeys_.lower_bound(today - 1));
    recentRuns_.clear();
    maintainedDay_ = closedBefore;
}

std::string Recorder::RunOf(std::int64_t day, const std::string& instanceId) {
    if (recentRuns_.size() >= 10000) {
        recentRuns_.clear();
    }
    auto known = recentRuns_.find({day, instanceId});
    if (known == recentRuns_.end()) {
        known = recentRuns_.emplace(std::make_pair(day, instanceId), RunHash(RunKeyOf(day), instanceId)).first;
    }
    return known->second;
}

std::string Recorder::RunKeyOf(std::int64_t day) {
    auto known = runKeys_.find(day);
    if (known == runKeys_.end()) {
        known = runKeys_.emplace(day, store_->RunKey(day)).first;
    }
    return known->second;
}

void Recorder::ReportFault(const std::string& message) {
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first = fault_.empty();
        fault_ = message;
    }
    // Once per outage: a store that is down for an hour writes one line, not
    // one for each retry.
    if (first) {
        log_ << ("kblink serve: store: " + message + "; visits wait in the queue and are retried\n") << std::flush;
    }
}

void Recorder::ReportRecovery() {
    bool wasDown = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasDown = !fault_.empty();
        fault_.clear();
    }
    if (wasDown) {
        log_ << "kblink serve: store: writing visits again\n" << std::flush;
    }
}

}  // namespace KbLinkStore
