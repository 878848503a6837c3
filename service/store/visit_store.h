// The store of visits: one interface, an implementation for SQLite (one file,
// the default) and one for PostgreSQL (one database that several service
// instances share), chosen by the scheme of the store's URL. Both keep the
// same tables and give the same results; docs/visit-store.md lists them.
//
// A store is used by one thread at a time (the recorder's writer, or the
// export command); every call either completes or throws StoreError.
#ifndef KB_LINK_SERVICE_STORE_VISIT_STORE_H
#define KB_LINK_SERVICE_STORE_VISIT_STORE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "visit.h"

namespace KbLinkStore {

// The schema version this build creates, and the newest it can use.
inline constexpr int SchemaVersion = 3;

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& message) : std::runtime_error(message) {}
};

// The store holds a schema newer than this build knows: starting would
// misread it, so the service does not start.
class SchemaTooNewError : public StoreError {
public:
    explicit SchemaTooNewError(const std::string& message) : StoreError(message) {}
};

// What the insights pages count visits by. Each has its statement in each
// store's SQL file, so no part of a query is ever made from a value.
enum class VisitCount {
    All,            // one row: every visit of the window
    ByCode,         // number: the head code (-1 for none)
    ByDay,          // number: the day (days since 1970-01-01)
    ByVersion,      // text: the product version
    ByCodeVersion,  // number: the head code; text: the product version
    ByOs,           // text: the OS name; detail: its bitness
    ByLanguage,     // text: the UI language
    ByEdition,      // text: the product number
    ByChain,        // text: the codes, head first
};

// A count, and the distinct runs among the visits counted.
struct VisitCountRow {
    std::int64_t number = -1;
    std::string text;
    std::string detail;
    std::int64_t visits = 0;
    std::int64_t runs = 0;
    bool operator==(const VisitCountRow& other) const {
        return number == other.number && text == other.text && detail == other.detail && visits == other.visits &&
               runs == other.runs;
    }
};

// The visits of one link within some hours: how many, and the first and the
// last hour they came in (0 when there are none).
struct LinkSightings {
    std::int64_t visits = 0;
    std::int64_t firstHour = 0;
    std::int64_t lastHour = 0;
    bool operator==(const LinkSightings& other) const {
        return visits == other.visits && firstHour == other.firstHour && lastHour == other.lastHour;
    }
};

class VisitStore {
public:
    virtual ~VisitStore() = default;

    // The run key of a UTC day (64 hexadecimal digits). The first instance
    // that asks makes it at random and every other one reads the same, so
    // that a run's visits on several instances have one run hash.
    virtual std::string RunKey(std::int64_t day) = 0;
    virtual void DeleteRunKeysBefore(std::int64_t day) = 0;
    // The run key of a day if the store still keeps it; never makes one.
    virtual std::optional<std::string> KeptRunKey(std::int64_t day) = 0;

    // All of them or none, in one transaction.
    virtual void Insert(const std::vector<Visit>& visits) = 0;

    // Writes the daily totals and the day counts of every day before `day`
    // that has visits and is not closed yet, and marks it closed; a closed
    // day is never totalled again, also by another instance. First it counts
    // the days closed before the store had day counts (a store migrated
    // from an older schema), from the visits they still have.
    virtual void CloseDaysBefore(std::int64_t day) = 0;

    // Retention. SQLite removes the visits before `hour` in small batches and
    // returns the freed pages; PostgreSQL drops the monthly partitions that
    // end at or before it, so up to a month more stays there.
    virtual void DeleteVisitsBefore(std::int64_t hour) = 0;

    // Visits with fromHour <= hour < toHour, by hour and then as stored.
    virtual void ForEachVisit(std::int64_t fromHour, std::int64_t toHour,
                              const std::function<void(const Visit&)>& visit) = 0;
    // Totals with fromDay <= day < toDay, by day, kind, code and version.
    virtual std::vector<DailyTotal> DailyTotals(std::int64_t fromDay, std::int64_t toDay) = 0;
    virtual std::int64_t CountVisits() = 0;
    // The visits with fromHour <= hour < toHour whose link digest is `digest`.
    virtual LinkSightings VisitsOfLink(const std::string& digest, std::int64_t fromHour, std::int64_t toHour) = 0;

    // The visits with fromHour <= hour < toHour, of one head code when
    // `headCode` is given (-1: those without one), counted as `by` says;
    // the most visited first, then by number and text.
    // Read from the visits themselves; CountVisits below reads closed days
    // from their day counts instead.
    virtual std::vector<VisitCountRow> CountVisitsBy(VisitCount by, std::int64_t fromHour, std::int64_t toHour,
                                                     std::optional<std::int64_t> headCode) = 0;

    // The days with fromDay <= day < toDay whose day counts are written, in order.
    virtual std::vector<std::int64_t> CountedDays(std::int64_t fromDay, std::int64_t toDay) = 0;
    // The day counts of one kind (DayCountKind) summed over fromDay <= day <
    // toDay, per code, text and detail, or per day when `perDay`; of one head
    // code when `headCode` is given. In no particular order.
    virtual std::vector<VisitCountRow> SumDayCounts(const std::string& kind, bool perDay, std::int64_t fromDay,
                                                    std::int64_t toDay, std::optional<std::int64_t> headCode) = 0;
};

// The kind of day count a count is read from: "all", "code", "version",
// "code-version", "os", "code-os", and so on. Of one head code, a count
// without the code in its key is read from the kind with it ("code-os" for
// the OS of one code).
std::string DayCountKind(VisitCount by, bool ofCode);

// A piece of a window: whole counted days, read from their day counts
// (fromDay <= day < toDay), or hours read from the visits (fromHour <= hour
// < toHour).
struct WindowPart {
    bool counted = false;
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool operator==(const WindowPart& other) const {
        return counted == other.counted && from == other.from && to == other.to;
    }
};

// Splits the hours fromHour <= hour < toHour into counted days, each whole
// inside the window, and the hours between them, in order; `countedDays`
// ascending. A day that the window cuts is read from its visits.
std::vector<WindowPart> SplitWindow(std::int64_t fromHour, std::int64_t toHour,
                                    const std::vector<std::int64_t>& countedDays);

// What CountVisitsBy gives, with the counted days of the window read from
// their day counts and only the rest from the visits. A run is one day's (its
// hash is made under the day's key), so the runs of the parts add up. A visit
// that reached the store after its day was closed is not in that day's
// counts, and so not counted here.
std::vector<VisitCountRow> CountVisits(VisitStore& store, VisitCount by, std::int64_t fromHour, std::int64_t toHour,
                                       std::optional<std::int64_t> headCode);

// CountVisits for the counts of one page, which keeps what it read from the
// visits: two counts that share a part (the open day, in the versions page's
// window and in all it holds) read it once.
class VisitCounter {
public:
    explicit VisitCounter(VisitStore& store) : store_(store) {}
    std::vector<VisitCountRow> Count(VisitCount by, std::int64_t fromHour, std::int64_t toHour,
                                     std::optional<std::int64_t> headCode);

private:
    VisitStore& store_;
    std::map<std::tuple<VisitCount, std::int64_t, std::int64_t, std::optional<std::int64_t>>,
             std::vector<VisitCountRow>>
        read_;
};

// The statement's name in the SQL files: "count_by_code", with "_of_code"
// after it for one head code.
std::string VisitCountStatement(VisitCount by, bool ofCode);

// The visits of the link whose decrypted text is `linkText`, on the days
// whose run keys the store still keeps: today and yesterday (UTC) at `now`.
// Older visits cannot be matched to any link: their day's key is gone.
LinkSightings SightingsOfLink(VisitStore& store, std::string_view linkText, std::int64_t now);

// "sqlite:PATH", or a libpq connection URI ("postgresql://..." or
// "postgres://..."). Creates or migrates the schema. Throws StoreError, or
// SchemaTooNewError, with a message fit for the operator.
std::unique_ptr<VisitStore> OpenStore(const std::string& url);

// Whether the URL names a store this build knows; "none" is none of them.
bool IsStoreUrl(const std::string& url);

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_VISIT_STORE_H
