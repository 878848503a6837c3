#include "recorder.h"

#include <algorithm>
#include <climits>

#include "run_hash.h"

namespace KbLinkStore {

std::int64_t SystemClock() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Recorder::Recorder(StoreOpener open, RecorderOptions options, Clock clock, std::ostream& log)
    : open_(std::move(open)), options_(options), clock_(std::move(clock)), log_(log) {
    OpenStore();
    writer_ = std::thread([this] { WriterLoop(); });
}

Recorder::Recorder(std::unique_ptr<VisitStore> store, RecorderOptions options, Clock clock, std::ostream& log)
    : store_(std::move(store)), options_(options), clock_(std::move(clock)), log_(log) {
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
        if (writer_.joinable()) {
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

bool Recorder::Record(PendingVisit visit) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || queue_.size() >= options_.queueLimit) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        queue_.push_back(std::move(visit));
        wake = queue_.size() == options_.batchLimit;
    }
    if (wake) {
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
    std::lock_guard<std::mutex> lock(mutex_);
    health.reachable = fault_.empty();
    health.fault = fault_;
    health.queued = queue_.size() + inFlight_;
    return health;
}

void Recorder::WriterLoop() {
    std::deque<PendingVisit> batch;
    std::chrono::milliseconds backoff{0};
    std::chrono::steady_clock::time_point giveUpAt{};
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (batch.empty()) {
                wake_.wait_for(lock, options_.batchWindow,
                               [this] { return stopping_ || queue_.size() >= options_.batchLimit; });
            } else {
                wake_.wait_for(lock, backoff, [this] { return stopping_; });
            }
            // The request threads wait on this lock, so the usual case takes
            // the whole queue at once instead of moving visit by visit.
            if (batch.empty() && queue_.size() <= options_.batchLimit) {
                batch.swap(queue_);
            }
            while (batch.size() < options_.batchLimit && !queue_.empty()) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            inFlight_ = batch.size();
            stopping = stopping_;
            if (stopping && batch.empty()) {
                return;
            }
        }
        if (stopping && giveUpAt == std::chrono::steady_clock::time_point{}) {
            giveUpAt = std::chrono::steady_clock::now() + options_.longestBackoff;
        }
        if (OpenStore()) {
            Maintain(clock_());
        }
        if (batch.empty() || (store_ && WriteBatch(batch))) {
            backoff = std::chrono::milliseconds{0};
            continue;
        }
        if (stopping && std::chrono::steady_clock::now() >= giveUpAt) {
            // The store stayed down while the service stopped: what is left
            // is dropped, counted and said, rather than holding up the exit.
            std::lock_guard<std::mutex> lock(mutex_);
            const std::size_t lost = batch.size() + queue_.size();
            dropped_.fetch_add(lost);
            log_ << ("kblink serve: store: " + std::to_string(lost) + " visits not written at exit\n") << std::flush;
            inFlight_ = 0;
            return;
        }
        backoff = std::min(options_.longestBackoff, std::max(std::chrono::milliseconds{50}, backoff * 2));
        if (stopping) {
            backoff = std::min(backoff, std::chrono::milliseconds{500});
        }
    }
}

bool Recorder::WriteBatch(std::deque<PendingVisit>& batch) {
    const std::int64_t today = DayNumber(clock_());
    std::vector<Visit> visits;
    visits.reserve(batch.size());
    try {
        for (PendingVisit& pending : batch) {
            const std::int64_t day = DayNumber(pending.at);
            // A visit whose day's key is gone already keeps no run: a new key
            // for an old day would live on past its 48 hours.
            if (!pending.instanceId.empty() && day >= today - 1) {
                pending.visit.run = RunOf(day, pending.instanceId);
            }
            pending.instanceId.clear();
            visits.push_back(pending.visit);
        }
        store_->Insert(visits);
    } catch (const StoreError& error) {
        ReportFault(error.what());
        return false;
    }
    stored_.fetch_add(visits.size());
    batch.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inFlight_ = 0;
    }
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
