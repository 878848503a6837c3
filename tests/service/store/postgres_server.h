// A PostgreSQL server of the test's own: initdb into a scratch folder, then
// pg_ctl start on a free loopback port with a random password, and stopped
// again when the object goes. As root, the server runs as "nobody", since
// PostgreSQL refuses to run as root.
#ifndef KB_LINK_TESTS_SERVICE_STORE_POSTGRES_SERVER_H
#define KB_LINK_TESTS_SERVICE_STORE_POSTGRES_SERVER_H

#include <string>

namespace KbLinkStoreTest {

class PostgresServer {
public:
    // `folder` is made and emptied. started() says whether it came up; why
    // not is in Fault().
    explicit PostgresServer(const std::string& folder);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool started() const { return started_; }
    const std::string& Fault() const { return fault_; }
    int port() const { return port_; }

    // A new, empty database and its connection URI.
    std::string CreateDatabase(const std::string& name);
    // The URI of an existing database.
    std::string Uri(const std::string& database) const;
    // Runs SQL without parameters (the test's own statements); the fault's
    // message, or empty.
    std::string Execute(const std::string& database, const std::string& sql) const;

    // pg_ctl stop and start, for the tests of a store that goes away.
    bool Stop();
    bool Start();
    // pg_dump of a database as SQL text.
    std::string Dump(const std::string& database) const;

private:
    bool RunAsServerUser(const std::string& command, const std::string& logName) const;

    std::string folder_;
    std::string ownFolder_;  // a temporary folder of the server's own, when the given one is out of its user's reach
    std::string bin_;
    std::string password_;
    int port_ = 0;
    bool started_ = false;
    std::string fault_;
};

// The folder that holds initdb, pg_ctl and pg_dump (pg_config --bindir at
// configure time), or empty when the build found none.
std::string PostgresBinFolder();

}  // namespace KbLinkStoreTest

#endif  // KB_LINK_TESTS_SERVICE_STORE_POSTGRES_SERVER_H
