/*
 * Keeps visits, daily run keys and per-day counts in PostgreSQL over a single libpq connection.
 * Opening the store connects and brings the schema up to date; after that, nearly all methods send
 * a named statement through Run, which reconnects first if the connection was lost, and turn the
 * text results into the store's types. Insert first makes sure that the months it touches have
 * partitions. Closing a day writes its totals and counts in one transaction, with row counts
 * telling whether another instance has already done the work. Failures of the database surface as
 * StoreError.
 */
#include "postgres_store.h"

#include <libpq-fe.h>

#include <exception>
#include <set>

#include "run_hash.h"
#include "sql_text.h"

namespace KbLinkStore {
namespace {

std::string Sql(std::string_view name) { return SqlSection(PostgresSql(), name); }

// libpq's messages end in a line break; the store's messages do not.
std::string Message(const char* text) {
    std::string message = text == nullptr ? std::string() : text;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return "PostgreSQL: " + message;
}

using ResultHandle = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A text-form parameter; nullopt is SQL NULL.
using Parameter = std::optional<std::string>;

// A PostgreSQL array literal of text elements, each quoted with its quotes
// and backslashes escaped: it travels as one bound parameter, so nothing in
// it can change the statement.
std::string ArrayLiteral(const std::vector<Parameter>& elements) {
    // An element holding a"b is written "a\"b", and a missing one is the bare word NULL. Quoting
    // every present element keeps an empty text, or the text NULL itself, apart from SQL NULL.
    std::string literal = "{";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        literal += i == 0 ? "" : ",";
        if (!elements[i]) {
            literal += "NULL";
            continue;
        }
        literal += '"';
        for (char c : *elements[i]) {
            if (c == '"' || c == '\\') {
                literal += '\\';
            }
            literal += c;
        }
        literal += '"';
    }
    return literal + "}";
}

// A server that does not answer must not hold the writer for long, nor the
// exit that waits for it: a connection attempt gives up after 5 s unless the
// URI says otherwise (its own connect_timeout comes later and wins).
PGconn* Connect(const std::string& uri) {
    // The two arrays run in parallel up to the null pointer that ends them. The final argument 1
    // lets libpq expand a URI given as dbname into its separate settings.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"5", uri.c_str(), nullptr};
    return PQconnectdbParams(keywords, values, 1);
}

// One connection serves all calls and the class takes no lock, so calls have to come one at a
// time. The object owns the connection and closes it in the destructor.
class PostgresStore : public VisitStore {
public:
    explicit PostgresStore(const std::string& uri) : connection_(Connect(uri)) {
        // libpq returns null only when it cannot allocate the connection object. Any other failure
        // yields an object with a bad status, which still has to be finished.
        if (connection_ == nullptr) {
            throw StoreError("PostgreSQL: out of memory");
        }
        if (PQstatus(connection_) != CONNECTION_OK) {
            // Copied before PQfinish, because the error text belongs to the connection and goes
            // with it.
            const std::string message = Message(PQerrorMessage(connection_));
            PQfinish(connection_);
            throw StoreError(message);
        }
        try {
            Execute("SET client_min_messages = warning");
            Migrate();
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the
            // connection is closed here.
            PQfinish(connection_);
            throw;
        }
    }
    ~PostgresStore() override { PQfinish(connection_); }

    std::string RunKey(std::int64_t day) override {
        // Offers a fresh key, then returns what the table holds and not the key just made.
        // Instances that share the database thus use the stored key of the day, whichever of them
        // supplied it.
        Run(Sql("insert_run_key"), {std::to_string(day), FreshRunKey()});
        ResultHandle key = Run(Sql("select_run_key"), {std::to_string(day)});
        if (PQntuples(key.get()) != 1) {
            throw StoreError("PostgreSQL: the day's run key was not kept");
        }
        return PQgetvalue(key.get(), 0, 0);
    }

    void DeleteRunKeysBefore(std::int64_t day) override { Run(Sql("delete_run_keys"), {std::to_string(day)}); }

    // Unlike RunKey it creates nothing: a day without a stored key gives nullopt.
    std::optional<std::string> KeptRunKey(std::int64_t day) override {
        ResultHandle key = Run(Sql("select_run_key"), {std::to_string(day)});
        return PQntuples(key.get()) == 1 ? std::optional<std::string>(PQgetvalue(key.get(), 0, 0)) : std::nullopt;
    }

    LinkSightings VisitsOfLink(const std::string& digest, std::int64_t fromHour, std::int64_t toHour) override {
        ResultHandle seen = Run(Sql("visits_of_link"), {digest, std::to_string(fromHour), std::to_string(toHour)});
        const std::int64_t visits = std::stoll(PQgetvalue(seen.get(), 0, 0));
        // Without visits the other two columns are not read: PQgetvalue gives an SQL NULL as an
        // empty string, which stoll would reject with an exception.
        if (visits == 0) {
            return {};
        }
        return LinkSightings{visits, std::stoll(PQgetvalue(seen.get(), 0, 1)), std::stoll(PQgetvalue(seen.get(), 0, 2))};
    }

    void Insert(const std::vector<Visit>& visits) override {
        if (visits.empty()) {
            return;
        }
        // Run reconnects as well, but a reconnect empties months_, and that has to happen before
        // EnsurePartitions consults it.
        Reconnect();
        EnsurePartitions(visits);
        // The batch is turned on its side: one array per column and not one parameter per value,
        // so the statement has 16 parameters however many visits there are. Each visit must add
        // one element to every column, as the rows are matched by position.
        std::vector<std::vector<Parameter>> columns(16);
        for (const Visit& visit : visits) {
            columns[0].push_back(std::to_string(visit.hour));
            columns[1].push_back(std::string(OutcomeName(visit.outcome)));
            columns[2].push_back(visit.article);
            columns[3].push_back(visit.codes);
            columns[4].push_back(visit.headCode ? Parameter(std::to_string(*visit.headCode)) : std::nullopt);
            // These eleven fill columns 5 to 15. VisitOfRow lists its fields in the same order, so
            // a change here concerns both, along with the statements.
            const std::string* texts[] = {&visit.productVersion, &visit.productBuild, &visit.productText,
                                          &visit.extraText,      &visit.productNumber, &visit.osName,
                                          &visit.osVersion,      &visit.osBitness,     &visit.uiLanguage,
                                          &visit.run,            &visit.linkDigest};
            for (std::size_t i = 0; i < 11; ++i) {
                columns[5 + i].push_back(*texts[i]);
            }
        }
        std::vector<Parameter> arrays;
        for (const std::vector<Parameter>& column : columns) {
            arrays.push_back(ArrayLiteral(column));
        }
        // One statement is one transaction: all the batch's rows or none.
        Run(Sql("insert_visits"), arrays);
    }

    void CloseDaysBefore(std::int64_t day) override {
        ResultHandle uncounted = Run(Sql("uncounted_closed_days"), {});
        // Days that were closed but have no counts yet are caught up first, each in its own
        // transaction, so a failure on one keeps those done before it.
        for (int row = 0; row < PQntuples(uncounted.get()); ++row) {
            InTransaction([&] { CountDay(PQgetvalue(uncounted.get(), row, 0)); });
        }
        ResultHandle first = Run(Sql("first_open_day"), {});
        // NULL means there is no open day to start from, so nothing is left to close.
        if (PQgetisnull(first.get(), 0, 0)) {
            return;
        }
        ResultHandle days = Run(Sql("days_with_visits"), {PQgetvalue(first.get(), 0, 0), std::to_string(day)});
        std::vector<std::string> open;
        for (int row = 0; row < PQntuples(days.get()); ++row) {
            open.push_back(PQgetvalue(days.get(), row, 0));
        }
        // One transaction per day: if a day fails, the days before it stay closed and the
        // exception ends the loop.
        for (const std::string& each : open) {
            CloseDay(each);
        }
    }

    void DeleteVisitsBefore(std::int64_t hour) override {
        Run(Sql("drop_visit_partitions"), {std::to_string(hour)});
        // A dropped partition may belong to a month remembered here. Were it still remembered, a
        // later Insert for that month would not create its partition again.
        months_.clear();
    }

    // Row by row (libpq's single-row mode), so that an export of a long
    // range does not hold the whole range in memory.
    void ForEachVisit(std::int64_t fromHour, std::int64_t toHour,
                      const std::function<void(const Visit&)>& each) override {
        // This method sends its query without Run, so it has to check the connection itself.
        Reconnect();
        const std::string sql = Sql("select_visits");
        const std::string from = std::to_string(fromHour);
        const std::string to = std::to_string(toHour);
        const char* values[] = {from.c_str(), to.c_str()};
        // Single-row mode must be chosen right after the query is sent and before the first
        // PQgetResult. The callback must not use this store, as the connection is still busy
        // delivering rows.
        if (PQsendQueryParams(connection_, sql.c_str(), 2, nullptr, values, nullptr, nullptr, 0) != 1 ||
            PQsetSingleRowMode(connection_) != 1) {
            throw StoreError(Message(PQerrorMessage(connection_)));
        }
        // The results are read to the end whatever happens, so that the
        // connection is free for the next statement.
        std::exception_ptr thrown;
        std::string fault;
        // PQgetResult returns null once the query is finished; only then does the connection take
        // another statement.
        for (PGresult* raw; (raw = PQgetResult(connection_)) != nullptr;) {
            ResultHandle result(raw, &PQclear);
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_SINGLE_TUPLE) {
                // After the first exception or fault, later rows are still fetched but no longer
                // passed on.
                if (!thrown && fault.empty()) {
                    try {
                        each(VisitOfRow(raw));
                    } catch (...) {
                        thrown = std::current_exception();
                    }
                }
            } else if (status != PGRES_TUPLES_OK && fault.empty()) {
                fault = Message(PQresultErrorMessage(raw));
            }
        }
        // The callback's own exception goes first, so the caller sees its original type and not a
        // StoreError.
        if (thrown) {
            std::rethrow_exception(thrown);
        }
        if (!fault.empty()) {
            throw StoreError(fault);
        }
    }

    std::vector<DailyTotal> DailyTotals(std::int64_t fromDay, std::int64_t toDay) override {
        ResultHandle rows = Run(Sql("select_totals"), {std::to_string(fromDay), std::to_string(toDay)});
        std::vector<DailyTotal> totals;
        for (int row = 0; row < PQntuples(rows.get()); ++row) {
            auto text = [&](int column) { return std::string(PQgetvalue(rows.get(), row, column)); };
            totals.push_back(DailyTotal{std::stoll(text(0)), text(1), std::stoll(text(2)), text(3),
                                        std::stoll(text(4)), std::stoll(text(5))});
        }
        return totals;
    }

    std::int64_t CountVisits() override {
        ResultHandle count = Run(Sql("count_visits"), {});
        return std::stoll(PQgetvalue(count.get(), 0, 0));
    }

    std::vector<VisitCountRow> CountVisitsBy(VisitCount by, std::int64_t fromHour, std::int64_t toHour,
                                             std::optional<std::int64_t> headCode) override {
        std::vector<Parameter> parameters{std::to_string(fromHour), std::to_string(toHour)};
        // The statement is chosen by whether a code is given, so the third parameter has to be
        // added under the same condition. A code of 0 is still a filter; only nullopt means all
        // codes.
        if (headCode) {
            parameters.emplace_back(std::to_string(*headCode));
        }
        return CountRows(Run(Sql(VisitCountStatement(by, headCode.has_value())), parameters));
    }

    std::vector<std::int64_t> CountedDays(std::int64_t fromDay, std::int64_t toDay) override {
        ResultHandle result = Run(Sql("counted_days"), {std::to_string(fromDay), std::to_string(toDay)});
        std::vector<std::int64_t> days;
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            days.push_back(std::stoll(PQgetvalue(result.get(), row, 0)));
        }
        return days;
    }

    std::vector<VisitCountRow> SumDayCounts(const std::string& kind, bool perDay, std::int64_t fromDay,
                                            std::int64_t toDay, std::optional<std::int64_t> headCode) override {
        std::vector<Parameter> parameters{kind, std::to_string(fromDay), std::to_string(toDay)};
        if (headCode) {
            parameters.emplace_back(std::to_string(*headCode));
        }
        // The two choices make four statement names: by day and for one code, for example, it is
        // "sum_day_counts_by_day_of_code". The code is again the last parameter and is sent only
        // with the "_of_code" forms.
        return CountRows(Run(Sql(std::string("sum_day_counts") + (perDay ? "_by_day" : "") +
                                 (headCode ? "_of_code" : "")),
                             parameters));
    }

private:
    // Shared by the live counts and the stored day counts, so the statements of both must return
    // the same five columns: a number, two texts and two numbers.
    static std::vector<VisitCountRow> CountRows(const ResultHandle& result) {
        std::vector<VisitCountRow> rows;
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            auto text = [&](int column) { return std::string(PQgetvalue(result.get(), row, column)); };
            rows.push_back(VisitCountRow{std::stoll(text(0)), text(1), text(2), std::stoll(text(3)), std::stoll(text(4))});
        }
        return rows;
    }

    // Reads row 0, the only one a single-row result has. Columns are taken by position, so
    // select_visits must return them in this order.
    static Visit VisitOfRow(const PGresult* row) {
        auto text = [&](int column) { return std::string(PQgetvalue(row, 0, column)); };
        Visit visit;
        visit.hour = std::stoll(text(0));
        // An outcome name that OutcomeFromName does not recognise is read as DamagedLink, so one
        // such row does not stop an export.
        visit.outcome = OutcomeFromName(text(1)).value_or(Outcome::DamagedLink);
        visit.article = text(2);
        visit.codes = text(3);
        if (!PQgetisnull(row, 0, 4)) {
            // Parsed as 64 bits first: a code such as 4294967295 fits uint32_t but not int.
            visit.headCode = static_cast<std::uint32_t>(std::stoll(text(4)));
        }
        std::string* texts[] = {&visit.productVersion, &visit.productBuild, &visit.productText, &visit.extraText,
                                &visit.productNumber,  &visit.osName,       &visit.osVersion,   &visit.osBitness,
                                &visit.uiLanguage,     &visit.run,         &visit.linkDigest};
        for (int i = 0; i < 11; ++i) {
            *texts[i] = text(5 + i);
        }
        return visit;
    }

    // A connection lost while the server restarted is made again before the
    // next batch; the batch that met the loss is retried by the recorder.
    void Reconnect() {
        // PQstatus makes no round trip; it tells what the last use of the connection found. A loss
        // therefore shows up as one failed statement before it is repaired here.
        if (PQstatus(connection_) == CONNECTION_OK) {
            return;
        }
        // PQreset reconnects with the settings first given and keeps the same PGconn, so
        // connection_ stays valid.
        PQreset(connection_);
        if (PQstatus(connection_) != CONNECTION_OK) {
            throw StoreError(Message(PQerrorMessage(connection_)));
        }
        // The setting belongs to the session, and a reset connection is a new session.
        Execute("SET client_min_messages = warning");
        months_.clear();
    }

    void EnsurePartitions(const std::vector<Visit>& visits) {
        for (const Visit& visit : visits) {
            const std::int64_t month = MonthKey(visit.hour);
            if (months_.count(month) == 0) {
                Run(Sql("visit_partition"), {std::to_string(visit.hour)});
                // Remembered only after Run has returned: if it throws, the month is tried again
                // with the next batch.
                months_.insert(month);
            }
        }
    }

    // Any number that is the same for the hours of one UTC month; 31 days
    // would not do, so the key is year * 12 + month from the civil date.
    static std::int64_t MonthKey(std::int64_t hour) {
        // A day text of 2023-12-31 gives 2023 * 12 + 12 = 24288, and 2024-01-01 gives 2024 * 12 +
        // 1 = 24289, so neighbouring months stay apart across the turn of a year.
        const std::string day = DayText(DayNumber(hour));
        return std::stoll(day.substr(0, 4)) * 12 + std::stoll(day.substr(5, 2));
    }

    ResultHandle Run(const std::string& sql, const std::vector<Parameter>& parameters) {
        Reconnect();
        // Holds pointers into `parameters`, which outlives the call. A null pointer is how libpq
        // takes SQL NULL.
        std::vector<const char*> values;
        for (const Parameter& parameter : parameters) {
            values.push_back(parameter ? parameter->c_str() : nullptr);
        }
        ResultHandle result(PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                         values.data(), nullptr, nullptr, 0),
                            &PQclear);
        // PQresultStatus reads a null result as a fatal error, so that case ends in the throw
        // below, with the message taken from the connection.
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            throw StoreError(Message(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection_)));
        }
        return result;
    }

    // Several statements without parameters, as the schema's steps are.
    void Execute(const std::string& sql) {
        ResultHandle result(PQexec(connection_, sql.c_str()), &PQclear);
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // The message is copied first, because the ROLLBACK replaces the connection's error
            // text. The ROLLBACK ends a transaction left open by the failed statements, which
            // would otherwise refuse every later one.
            const std::string message =
                Message(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection_));
            PQclear(PQexec(connection_, "ROLLBACK"));
            throw StoreError(message);
        }
    }

    // The instances that start together on one database take turns, under
    // a transaction-scoped advisory lock, so that one of them creates the
    // schema and the others find it.
    void Migrate() {
        Execute("BEGIN");
        try {
            // The lock comes before the version is read: an instance that had to wait then sees
            // the schema the other one has committed.
            Run(Sql("lock_schema"), {});
            int version = 0;
            ResultHandle has = Run(Sql("has_schema"), {});
            if (std::stoll(PQgetvalue(has.get(), 0, 0)) > 0) {
                ResultHandle current = Run(Sql("schema_version"), {});
                // No schema, or a version of NULL, counts as 0, so every step runs.
                version = PQgetisnull(current.get(), 0, 0) ? 0 : std::stoi(PQgetvalue(current.get(), 0, 0));
            }
            if (version > SchemaVersion) {
                throw SchemaTooNewError("the store's schema is version " + std::to_string(version) +
                                        ", newer than this kblink knows (" + std::to_string(SchemaVersion) +
                                        "): run a newer kblink, or give another --store");
            }
            // From version 2 with a SchemaVersion of 4, steps 3 and 4 run; at version 4 none does.
            // All steps share the transaction, so a failure leaves the schema as it was.
            for (int next = version + 1; next <= SchemaVersion; ++next) {
                Execute(Sql("schema_step_" + std::to_string(next)));
            }
            Execute("COMMIT");
        } catch (...) {
            PQclear(PQexec(connection_, "ROLLBACK"));
            throw;
        }
    }

    // Runs `work` between BEGIN and COMMIT; an exception from either the work or the COMMIT rolls
    // back and goes on to the caller. `work` must not begin a transaction of its own.
    template <typename Work>
    void InTransaction(Work work) {
        Execute("BEGIN");
        try {
            work();
            Execute("COMMIT");
        } catch (...) {
            PQclear(PQexec(connection_, "ROLLBACK"));
            throw;
        }
    }

    void CloseDay(const std::string& day) {
        InTransaction([&] {
            ResultHandle mark = Run(Sql("close_day"), {day});
            // PQcmdTuples gives the number of affected rows as text. Only the instance whose
            // close_day changed the row writes the totals, so they are not added twice; for the
            // others the transaction ends without further work.
            if (std::string(PQcmdTuples(mark.get())) == "1") {
                for (const char* name : {"total_by_code", "total_by_version", "total_by_code_version"}) {
                    Run(Sql(name), {day});
                }
                CountDay(day);
            }
        });
    }

    // Inside the caller's transaction: the day's counts, unless another
    // instance wrote them first (it waits for that one's transaction).
    void CountDay(const std::string& day) {
        ResultHandle mark = Run(Sql("mark_counted"), {day});
        // The mark and the counts commit together, so a day marked as counted has its counts, and
        // a rollback takes back both.
        if (std::string(PQcmdTuples(mark.get())) != "1") {
            return;
        }
        for (const std::string& name : DayCountStatements()) {
            Run(Sql(name), {day});
        }
    }

    PGconn* connection_;
    std::set<std::int64_t> months_;  // months whose partition is known to be there
};

}  // namespace

// Returns only once the connection stands and the schema is current; otherwise the constructor's
// exception reaches the caller, SchemaTooNewError among them.
std::unique_ptr<VisitStore> OpenPostgresStore(const std::string& uri) {
    return std::make_unique<PostgresStore>(uri);
}

}  // namespace KbLinkStore
