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
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "visit.h"

namespace KbLinkStore {

// The schema version this build creates, and the newest it can use.
inline constexpr int SchemaVersion = 1;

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

class VisitStore {
public:
    virtual ~VisitStore() = default;

    // The run key of a UTC day (64 hexadecimal digits). The first instance
    // that asks makes it at random and every other one reads the same, so
    // that a run's visits on several instances have one run hash.
    virtual std::string RunKey(std::int64_t day) = 0;
    virtual void DeleteRunKeysBefore(std::int64_t day) = 0;

    // All of them or none, in one transaction.
    virtual void Insert(const std::vector<Visit>& visits) = 0;

    // Writes the daily totals of every day before `day` that has visits and
    // is not closed yet, and marks it closed; a closed day is never totalled
    // again, also by another instance.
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
};

// "sqlite:PATH", or a libpq connection URI ("postgresql://..." or
// "postgres://..."). Creates or migrates the schema. Throws StoreError, or
// SchemaTooNewError, with a message fit for the operator.
std::unique_ptr<VisitStore> OpenStore(const std::string& url);

// Whether the URL names a store this build knows; "none" is none of them.
bool IsStoreUrl(const std::string& url);

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_VISIT_STORE_H
