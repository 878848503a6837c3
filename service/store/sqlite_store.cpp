/*
 * Keeps visits, daily totals, day counts and run keys in one SQLite file behind the VisitStore
 * interface. Opening applies the connection's settings and brings the schema up to date before a
 * caller gets the store. The methods look up a named SQL section, prepare it as a Statement, bind
 * its values and step through its rows. Writes that must stand or fall together run inside a
 * Transaction, which rolls back unless it was committed. A day is closed by marking it first and
 * then writing its totals and counts, so that processes sharing the file do not do the same day
 * twice.
 */
#include "sqlite_store.h"

#include <sqlite3.h>

#include "run_hash.h"
#include "sql_text.h"

namespace KbLinkStore {
namespace {

std::string Sql(std::string_view name) { return SqlSection(SqliteSql(), name); }

// Owns one prepared statement and turns SQLite's error codes into StoreError. Parameters are
// numbered from 1 but columns from 0, so the first bound value is index 1 and the first one read
// is index 0. It must be destroyed before its connection is closed.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        // When this fails SQLite leaves the statement null, so the constructor can throw without
        // anything to finalize.
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
            throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value) {
        Check(sqlite3_bind_int64(statement_, index, value));
        return *this;
    }
    // The text must outlive the statement's next step.
    Statement& Bind(int index, const std::string& text) {
        Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
        return *this;
    }
    // Without this overload a C string would become a temporary std::string, gone before the later
    // step that reads its bytes. The length -1 means up to the terminating zero.
    Statement& Bind(int index, const char* text) {
        Check(sqlite3_bind_text(statement_, index, text, -1, SQLITE_STATIC));
        return *this;
    }
    Statement& BindNull(int index) {
        Check(sqlite3_bind_null(statement_, index));
        return *this;
    }

    // True while a row is there to read.
    bool Step() {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) {
            return true;
        }
        if (result != SQLITE_DONE) {
            Fail(result);
        }
        return false;
    }
    // For statements whose rows do not matter. The reset at the end lets the same statement be
    // bound and run again, as Insert does for each visit.
    void Run() {
        while (Step()) {
        }
        Reset();
    }
    void Reset() {
        sqlite3_reset(statement_);
        // A reset alone keeps the old bindings, and with them pointers to text the caller may free
        // by then.
        sqlite3_clear_bindings(statement_);
    }

    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string Text(int column) const {
        // The text is fetched before its byte count, because fetching it may convert the value and
        // change its size. NULL becomes an empty string; a caller that must tell the two apart
        // asks IsNull first.
        const unsigned char* text = sqlite3_column_text(statement_, column);
        return text == nullptr ? std::string()
                               : std::string(reinterpret_cast<const char*>(text),
                                             static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }

private:
    void Check(int result) {
        if (result != SQLITE_OK) {
            Fail(result);
        }
    }
    [[noreturn]] void Fail(int result) {
        // The message is copied before the reset, as a later call on the connection can replace
        // the text that sqlite3_errmsg points to.
        const std::string message = std::string("SQLite: ") + sqlite3_errstr(result) + " (" + sqlite3_errmsg(db_) + ")";
        sqlite3_reset(statement_);
        throw StoreError(message);
    }

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteStore : public VisitStore {
public:
    explicit SqliteStore(const std::string& path) {
        // With NOMUTEX SQLite does not guard the connection itself, so two threads must not use
        // one store at the same time.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // A failed open still leaves a handle that holds the message and has to be closed,
            // except when memory ran out; closing a null handle does nothing.
            const std::string message = db_ == nullptr ? "out of memory" : sqlite3_errmsg(db_);
            sqlite3_close(db_);
            throw StoreError("SQLite: cannot open " + path + ": " + message);
        }
        sqlite3_extended_result_codes(db_, 1);
        try {
            Exec(Sql("connection"));
            Migrate();
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the
            // connection is closed here.
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStore() override { sqlite3_close(db_); }

    std::string RunKey(std::int64_t day) override {
        // The fresh key is a temporary, but it lives until the end of this whole expression and so
        // outlasts Run. The key is then read back instead of being returned directly: the caller
        // gets what the table holds for the day, which is what other processes on the file read
        // too.
        Statement(db_, Sql("insert_run_key")).Bind(1, day).Bind(2, FreshRunKey()).Run();
        Statement select(db_, Sql("select_run_key"));
        select.Bind(1, day);
        if (!select.Step()) {
            throw StoreError("SQLite: the day's run key was not kept");
        }
        return select.Text(0);
    }

    void DeleteRunKeysBefore(std::int64_t day) override {
        Statement(db_, Sql("delete_run_keys")).Bind(1, day).Run();
    }

    // Unlike RunKey this creates nothing: a day without a key gives nullopt.
    std::optional<std::string> KeptRunKey(std::int64_t day) override {
        Statement select(db_, Sql("select_run_key"));
        select.Bind(1, day);
        return select.Step() ? std::optional<std::string>(select.Text(0)) : std::nullopt;
    }

    LinkSightings VisitsOfLink(const std::string& digest, std::int64_t fromHour, std::int64_t toHour) override {
        Statement select(db_, Sql("visits_of_link"));
        select.Bind(1, digest).Bind(2, fromHour).Bind(3, toHour);
        // A first column of 0, or NULL, which SQLite reads as 0, means no visit matched, and the
        // other two columns are then not read.
        if (!select.Step() || select.Integer(0) == 0) {
            return {};
        }
        return LinkSightings{select.Integer(0), select.Integer(1), select.Integer(2)};
    }

    // The batch is one transaction: if the 500th of 1000 visits fails, the 499 before it are
    // rolled back as well. The recorder can therefore retry the same batch without storing a visit
    // twice.
    void Insert(const std::vector<Visit>& visits) override {
        Transaction transaction(*this);
        Statement insert(db_, Sql("insert_visit"));
        for (const Visit& visit : visits) {
            insert.Bind(1, visit.hour).Bind(2, OutcomeName(visit.outcome)).Bind(3, visit.article);
            insert.Bind(4, visit.codes);
            // NULL keeps a visit without a head code apart from one whose code is 0. The 64-bit
            // column value holds the full unsigned 32-bit range without turning negative.
            if (visit.headCode) {
                insert.Bind(5, static_cast<std::int64_t>(*visit.headCode));
            } else {
                insert.BindNull(5);
            }
            insert.Bind(6, visit.productVersion).Bind(7, visit.productBuild).Bind(8, visit.productText);
            insert.Bind(9, visit.extraText).Bind(10, visit.productNumber).Bind(11, visit.osName);
            insert.Bind(12, visit.osVersion).Bind(13, visit.osBitness).Bind(14, visit.uiLanguage).Bind(15, visit.run);
            insert.Bind(16, visit.linkDigest);
            insert.Run();
        }
        transaction.Commit();
    }

    void CloseDaysBefore(std::int64_t day) override {
        // First come days that are closed but have no counts yet. They are gathered in a block of
        // their own, so that the query is finalized before the write transactions begin.
        std::vector<std::int64_t> uncounted;
        {
            Statement select(db_, Sql("uncounted_closed_days"));
            while (select.Step()) {
                uncounted.push_back(select.Integer(0));
            }
        }
        for (const std::int64_t closed : uncounted) {
            // One transaction for each day: a failure on the third day keeps the two already
            // counted, and the next call finds only the rest.
            Transaction transaction(*this);
            CountDay(closed);
            transaction.Commit();
        }
        Statement first(db_, Sql("first_open_day"));
        // An aggregate over no rows still returns one row, holding NULL, so both forms of "no open
        // day" are checked.
        if (!first.Step() || first.IsNull(0)) {
            return;
        }
        const std::int64_t from = first.Integer(0);
        std::vector<std::int64_t> days;
        Statement select(db_, Sql("days_with_visits"));
        select.Bind(1, from).Bind(2, day);
        while (select.Step()) {
            days.push_back(select.Integer(0));
        }
        for (std::int64_t open : days) {
            CloseDay(open);
        }
    }

    void DeleteVisitsBefore(std::int64_t hour) override {
        // Small batches keep each write transaction short, so that the
        // recorder's batches are not held up behind one long delete.
        Statement remove(db_, Sql("delete_visits_batch"));
        do {
            // Outside a Transaction each run commits by itself. The loop ends with the first
            // delete that removes no row; the hour is bound again on each pass because Run clears
            // the bindings.
            remove.Bind(1, hour).Run();
        } while (sqlite3_changes(db_) > 0);
        Exec(Sql("return_free_pages"));
    }

    // Hands over one visit at a time rather than loading the range into memory. The callback runs
    // while the query is still open, and its visit is gone once it returns, so it must copy what
    // it wants to keep.
    void ForEachVisit(std::int64_t fromHour, std::int64_t toHour,
                      const std::function<void(const Visit&)>& each) override {
        Statement select(db_, Sql("select_visits"));
        select.Bind(1, fromHour).Bind(2, toHour);
        while (select.Step()) {
            Visit visit;
            visit.hour = select.Integer(0);
            // An outcome name this build does not know is read as a damaged link instead of ending
            // the whole read.
            visit.outcome = OutcomeFromName(select.Text(1)).value_or(Outcome::DamagedLink);
            visit.article = select.Text(2);
            visit.codes = select.Text(3);
            if (!select.IsNull(4)) {
                visit.headCode = static_cast<std::uint32_t>(select.Integer(4));
            }
            // The order must follow the columns of select_visits: entry 0 takes column 5 and entry
            // 10, the link digest, takes column 15. A new text field needs its place here and a
            // higher loop bound.
            std::string* texts[] = {&visit.productVersion, &visit.productBuild, &visit.productText,
                                    &visit.extraText,      &visit.productNumber, &visit.osName,
                                    &visit.osVersion,      &visit.osBitness,     &visit.uiLanguage,
                                    &visit.run,            &visit.linkDigest};
            for (int i = 0; i < 11; ++i) {
                *texts[i] = select.Text(5 + i);
            }
            each(visit);
        }
    }

    std::vector<DailyTotal> DailyTotals(std::int64_t fromDay, std::int64_t toDay) override {
        std::vector<DailyTotal> totals;
        Statement select(db_, Sql("select_totals"));
        select.Bind(1, fromDay).Bind(2, toDay);
        while (select.Step()) {
            totals.push_back(DailyTotal{select.Integer(0), select.Text(1), select.Integer(2), select.Text(3),
                                        select.Integer(4), select.Integer(5)});
        }
        return totals;
    }

    std::int64_t CountVisits() override {
        Statement count(db_, Sql("count_visits"));
        return count.Step() ? count.Integer(0) : 0;
    }

    std::vector<VisitCountRow> CountVisitsBy(VisitCount by, std::int64_t fromHour, std::int64_t toHour,
                                             std::optional<std::int64_t> headCode) override {
        // The same test picks the statement and decides whether a third value is bound, so the two
        // stay in step.
        Statement select(db_, Sql(VisitCountStatement(by, headCode.has_value())));
        select.Bind(1, fromHour).Bind(2, toHour);
        if (headCode) {
            select.Bind(3, *headCode);
        }
        std::vector<VisitCountRow> rows;
        while (select.Step()) {
            rows.push_back(VisitCountRow{select.Integer(0), select.Text(1), select.Text(2), select.Integer(3),
                                         select.Integer(4)});
        }
        return rows;
    }

    std::vector<std::int64_t> CountedDays(std::int64_t fromDay, std::int64_t toDay) override {
        Statement select(db_, Sql("counted_days"));
        select.Bind(1, fromDay).Bind(2, toDay);
        std::vector<std::int64_t> days;
        while (select.Step()) {
            days.push_back(select.Integer(0));
        }
        return days;
    }

    std::vector<VisitCountRow> SumDayCounts(const std::string& kind, bool perDay, std::int64_t fromDay,
                                            std::int64_t toDay, std::optional<std::int64_t> headCode) override {
        // The two choices give four section names: by day with a head code is
        // "sum_day_counts_by_day_of_code", and neither is plain "sum_day_counts".
        Statement select(db_, Sql(std::string("sum_day_counts") + (perDay ? "_by_day" : "") +
                                  (headCode ? "_of_code" : "")));
        select.Bind(1, kind).Bind(2, fromDay).Bind(3, toDay);
        if (headCode) {
            select.Bind(4, *headCode);
        }
        std::vector<VisitCountRow> rows;
        while (select.Step()) {
            rows.push_back(VisitCountRow{select.Integer(0), select.Text(1), select.Text(2), select.Integer(3),
                                         select.Integer(4)});
        }
        return rows;
    }

private:
    // BEGIN IMMEDIATE takes the write lock at once, so that two processes on
    // one file wait for each other (busy_timeout) instead of failing later.
    class Transaction {
    public:
        // If BEGIN fails the constructor throws and the destructor does not run, so no rollback is
        // tried for a transaction that was not started.
        explicit Transaction(SqliteStore& store) : store_(store) { store_.Exec("BEGIN IMMEDIATE"); }
        ~Transaction() {
            if (!done_) {
                // Called directly rather than through Exec, which could throw while another
                // exception is already unwinding the stack.
                sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        void Commit() {
            store_.Exec("COMMIT");
            // Set only after COMMIT succeeded, so that a failed commit is still rolled back.
            done_ = true;
        }

    private:
        SqliteStore& store_;
        bool done_ = false;
    };

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is SQLite's own allocation: it is copied first, then freed, and freeing
            // null is harmless.
            const std::string message = error == nullptr ? sqlite3_errmsg(db_) : error;
            sqlite3_free(error);
            throw StoreError("SQLite: " + message);
        }
    }

    void Migrate() {
        // The version is read only once the write lock is held, so a process that waited for
        // another one's migration sees its result. A step that fails takes all the steps of this
        // call back with it.
        Transaction transaction(*this);
        Statement has(db_, Sql("has_schema"));
        int version = 0;
        if (has.Step() && has.Integer(0) > 0) {
            Statement current(db_, Sql("schema_version"));
            version = current.Step() ? static_cast<int>(current.Integer(0)) : 0;
        }
        if (version > SchemaVersion) {
            throw SchemaTooNewError("the store's schema is version " + std::to_string(version) +
                                    ", newer than this kblink knows (" + std::to_string(SchemaVersion) +
                                    "): run a newer kblink, or give another --store");
        }
        // Each step takes the schema one version further; a store made by an
        // older build runs the steps it has not had yet.
        for (int next = version + 1; next <= SchemaVersion; ++next) {
            Exec(Sql("schema_step_" + std::to_string(next)));
        }
        transaction.Commit();
    }

    // The mark, the totals and the counts are committed together, so a crash halfway leaves the
    // day open for the next call.
    void CloseDay(std::int64_t day) {
        Transaction transaction(*this);
        Statement mark(db_, Sql("close_day"));
        mark.Bind(1, day).Run();
        if (sqlite3_changes(db_) == 0) {
            // Leaving without Commit makes the transaction's destructor roll back, which ends it
            // and frees the write lock.
            return;  // another process closed it first
        }
        for (const char* name : {"total_by_code", "total_by_version", "total_by_code_version"}) {
            Statement(db_, Sql(name)).Bind(1, day).Run();
        }
        CountDay(day);
        transaction.Commit();
    }

    // Inside the caller's transaction: the day's counts, unless another
    // process wrote them first.
    void CountDay(std::int64_t day) {
        Statement(db_, Sql("mark_counted")).Bind(1, day).Run();
        // Read right after the mark, since the next insert, update or delete on the connection
        // replaces the number. Returning here leaves the caller's transaction open, and CloseDay
        // still commits its totals.
        if (sqlite3_changes(db_) == 0) {
            return;
        }
        for (const std::string& name : DayCountStatements()) {
            Statement(db_, Sql(name)).Bind(1, day).Run();
        }
    }

    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<VisitStore> OpenSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

}  // namespace KbLinkStore
