// The recorder: takes a visit from a request thread without waiting, and one
// writer thread of its own commits the visits to the store in batches. A
// store that is slow or down never holds up a request: the queue is bounded,
// a visit that finds it full is dropped and counted, and the writer retries
// a failed batch with backoff.
#ifndef KB_LINK_SERVICE_STORE_RECORDER_H
#define KB_LINK_SERVICE_STORE_RECORDER_H

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "visit_from_report.h"
#include "visit_store.h"

namespace KbLinkStore {

// Unix seconds now; tests give a clock of their own.
using Clock = std::function<std::int64_t()>;
std::int64_t SystemClock();

// Opens the store; throws StoreError.
using StoreOpener = std::function<std::unique_ptr<VisitStore>()>;
struct RecorderOptions {
    std::size_t queueLimit = 100000;
    std::size_t batchLimit = 1000;
    std::chrono::milliseconds batchWindow{250};
    std::chrono::milliseconds longestBackoff{5000};
    int retainDays = 400;
    // How long past midnight a day stays open for visits still on their way
    // from other instances before its totals are written.
    std::int64_t closeGraceSeconds = 600;
};

// What GET /healthz/store shows.
struct StoreHealth {
    bool reachable = false;
    std::uint64_t stored = 0;
    std::uint64_t dropped = 0;
    std::uint64_t queued = 0;
    std::string fault;  // the store's last message while it is not reachable
};

class Recorder {
public:
    // Opens the store at once. A schema newer than this build's stops the
    // start (SchemaTooNewError is thrown); any other fault is reported and
    // the writer keeps trying to open it, so that a store that is down at
    // start does not keep the service from answering links.
    Recorder(StoreOpener open, RecorderOptions options, Clock clock, std::ostream& log);
    // With a store that is open already.
    Recorder(std::unique_ptr<VisitStore> store, RecorderOptions options, Clock clock, std::ostream& log);
    // Writes what is still queued (trying for a few seconds if the store is
    // down), then stops the writer.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Never blocks on the store; false when the queue was full and the visit
    // was dropped.
    bool Record(PendingVisit visit);
    // The visit of a link, stamped with the recorder's clock.
    bool Record(const KbLinkDecoder::LinkReport* report, Outcome outcome, const std::string& article);

    StoreHealth Health() const;

private:
    void WriterLoop();
    bool OpenStore();
    // The next batch of the visits taken, with their run hashes; false when
    // none is left or the store cannot give a run key.
    bool PrepareBatch(std::vector<PendingVisit>& taken, std::size_t& next, std::vector<Visit>& ready);
    void TakeQueued(std::vector<PendingVisit>& taken);
    bool WriteBatch(std::vector<Visit>& ready);
    void Maintain(std::int64_t now);
    std::string RunKeyOf(std::int64_t day);
    std::string RunOf(std::int64_t day, const std::string& instanceId);
    void ReportFault(const std::string& message);
    void ReportRecovery();

    const StoreOpener open_;
    std::unique_ptr<VisitStore> store_;  // the writer's once it runs; null until opened
    const RecorderOptions options_;
    const Clock clock_;
    std::ostream& log_;

    // The request threads hand their visits to one of several shards, each
    // with a lock of its own, so that a thread that is descheduled while it
    // holds a lock stalls few others; a thread keeps to its shard.
    static constexpr std::size_t ShardCount = 16;
    struct alignas(64) Shard {
        std::mutex mutex;
        std::vector<PendingVisit> visits;
    };
    std::array<Shard, ShardCount> shards_;
    std::atomic<std::size_t> held_{0};  // visits queued or taken by the writer and not written yet
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;  // for wake_ and fault_
    std::condition_variable wake_;
    std::string fault_;

    std::atomic<std::uint64_t> stored_{0};
    std::atomic<std::uint64_t> dropped_{0};

    bool writerRuns_ = false;  // set before the writer starts: a start's fault is thrown, a later one reported

    // The writer's own.
    std::array<std::vector<PendingVisit>, ShardCount> spares_;  // empty, with room, swapped into the shards
    std::map<std::int64_t, std::string> runKeys_;
    // A run's visits come in bursts, so the last hashes are kept for a while
    // (they are what the store keeps anyway; the IDs stay in memory only).
    std::map<std::pair<std::int64_t, std::string>, std::string> recentRuns_;
    std::int64_t maintainedDay_ = INT64_MIN;

    std::thread writer_;
};

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_RECORDER_H
