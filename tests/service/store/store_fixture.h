// The two stores under test, each made fresh for a case: a SQLite file in the
// case's scratch folder, or a database of its own on the test's PostgreSQL
// server (started once for the test program, stopped at its end).
#ifndef KB_LINK_TESTS_SERVICE_STORE_STORE_FIXTURE_H
#define KB_LINK_TESTS_SERVICE_STORE_STORE_FIXTURE_H

#include <memory>
#include <string>

#include "postgres_server.h"
#include "visit_store.h"

namespace KbLinkStoreTest {

enum class Backend { Sqlite, Postgres };
const char* BackendName(Backend backend);

// A folder of the current test's own, under the build tree, made empty.
std::string CaseFolder();

// The PostgreSQL server that the test program shares; null (with the reason)
// when it could not start.
PostgresServer* SharedPostgres(std::string* fault = nullptr);

// A fresh, empty store of the backend, for the current test; its URL, or
// empty when the backend is not there (the reason in `skip`).
std::string FreshStoreUrl(Backend backend, std::string& skip);

// The test's own SQL on a store's database, without parameters; the fault or empty.
std::string ExecuteSql(Backend backend, const std::string& url, const std::string& sql);

}  // namespace KbLinkStoreTest

#endif  // KB_LINK_TESTS_SERVICE_STORE_STORE_FIXTURE_H
