/*
 * Gives each test a store of its own and lets it run plain SQL there. The name of the running test
 * decides the place: a file in a folder that is emptied first, or a new database on a server that
 * the first call starts and later calls share. SQL is sent by taking the store's URL apart again,
 * so the code that builds a URL and the code that reads it must agree on its form.
 */
#include "store_fixture.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <errno.h>

#include <cctype>
#include <filesystem>

namespace KbLinkStoreTest {

namespace fs = std::filesystem;

const char* BackendName(Backend backend) { return backend == Backend::Sqlite ? "SQLite" : "PostgreSQL"; }

// Must be called inside a running test, since there is no current test info outside one. Each call
// deletes what the folder held, so a second call in the same test loses its files.
std::string CaseFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        // Turns the slashes in the names of parameterized tests into underscores, so that the name
        // stays one folder.
        c = std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '_';
    }
    const fs::path folder = fs::current_path() / "store_scratch" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

PostgresServer* SharedPostgres(std::string* fault) {
    // One server per test program: the programs of this folder may run at once.
    static PostgresServer server(
        (fs::current_path() / "store_scratch" / (std::string("postgres-") + program_invocation_short_name)).string());
    if (!server.started()) {
        if (fault != nullptr) {
            *fault = server.Fault();
        }
        return nullptr;
    }
    return &server;
}

std::string FreshStoreUrl(Backend backend, std::string& skip) {
    if (backend == Backend::Sqlite) {
        return "sqlite:" + CaseFolder() + "/visits.sqlite";
    }
    PostgresServer* server = SharedPostgres(&skip);
    if (server == nullptr) {
        return {};
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "t_" + std::string(test->test_suite_name()) + "_" + test->name();
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    }
    // Stays under PostgreSQL's limit of 63 bytes for a name. Two tests whose names agree in the
    // first 60 characters would ask for the same database.
    name = name.substr(0, 60);
    const std::string url = server->CreateDatabase(name);
    if (url.empty()) {
        ADD_FAILURE() << "CREATE DATABASE " << name << " failed on the running server";
        skip = "CREATE DATABASE failed";
    }
    return url;
}

std::string ExecuteSql(Backend backend, const std::string& url, const std::string& sql) {
    if (backend == Backend::Postgres) {
        PostgresServer* server = SharedPostgres();
        const std::string database = url.substr(url.rfind('/') + 1);
        return server == nullptr ? "no server" : server->Execute(database, sql);
    }
    sqlite3* db = nullptr;
    std::string fault;
    // Skips the 7 characters of `sqlite:`.
    if (sqlite3_open(url.substr(7).c_str(), &db) != SQLITE_OK) {
        fault = sqlite3_errmsg(db);
    } else {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            fault = error == nullptr ? "?" : error;
        }
        sqlite3_free(error);
    }
    // A failed open can leave a handle too, so the close runs on both paths; the message was
    // copied before it.
    sqlite3_close(db);
    return fault;
}

}  // namespace KbLinkStoreTest
