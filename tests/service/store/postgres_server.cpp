/*
 * Brings up a throwaway PostgreSQL server by running its command-line tools through a shell. The
 * constructor checks the tools, fills the folder, runs initdb, picks a port and starts the server,
 * in that order; a failed check or command leaves its reason in fault_ and ends the work. The
 * initdb and pg_ctl calls go through RunAsServerUser, which gives up root in the child process.
 * SQL goes through libpq, with a new connection for each Execute.
 */
#include "postgres_server.h"

#include <arpa/inet.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace KbLinkStoreTest {
namespace {

namespace fs = std::filesystem;

// Port 0 in the zeroed address makes the kernel pick a free port, which getsockname reads back.
// The socket is closed before returning so that the server can bind the port; 0 means that none
// was found.
int FreeLoopbackPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(socket);
    return port;
}

// Two hex digits for each byte, high half first: 0xa7 gives "a7", so 16 bytes make 32 characters.
// They need no escaping in the connection URI.
std::string RandomPassword() {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    std::string text;
    for (unsigned char byte : bytes) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 15];
    }
    return text;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The server's user when the test runs as root: nobody.
const passwd* ServerUser() { return geteuid() == 0 ? getpwnam("nobody") : nullptr; }

}  // namespace

std::string PostgresBinFolder() { return KB_LINK_PG_BINDIR; }

PostgresServer::PostgresServer(const std::string& folder) : folder_(folder), bin_(PostgresBinFolder()) {
    if (bin_.empty() || !fs::exists(bin_ + "/initdb") || !fs::exists(bin_ + "/pg_ctl")) {
        fault_ = "no initdb and pg_ctl in '" + bin_ + "' (Debian's postgresql package)";
        return;
    }
    if (geteuid() == 0 && ServerUser() == nullptr) {
        fault_ = "running as root, and there is no user nobody to run the server as";
        return;
    }
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    password_ = RandomPassword();
    {
        std::ofstream file(folder_ + "/password");
        file << password_ << '\n';
    }
    if (const passwd* user = ServerUser()) {
        chown(folder_.c_str(), user->pw_uid, user->pw_gid);
        chown((folder_ + "/password").c_str(), user->pw_uid, user->pw_gid);
    }
    chmod((folder_ + "/password").c_str(), 0600);
    // The server's user may not reach a folder under a private parent (a
    // checkout in root's home): the server then lives in a folder of its own
    // under the temporary folder, removed with it.
    if (ServerUser() != nullptr && !RunAsServerUser("test -w .", "reach.log")) {
        std::string pattern = (fs::temp_directory_path() / "kblink-postgres-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            fault_ = "the server's user cannot reach " + folder_ + ", and no temporary folder could be made";
            return;
        }
        // mkdtemp has replaced the X's in place, so pattern is now the real path. Setting
        // ownFolder_ makes the destructor remove this whole folder, logs included.
        ownFolder_ = pattern;
        folder_ = pattern;
        chmod(folder_.c_str(), 0700);
        std::ofstream(folder_ + "/password") << password_ << '\n';
        const passwd* user = ServerUser();
        chown(folder_.c_str(), user->pw_uid, user->pw_gid);
        chown((folder_ + "/password").c_str(), user->pw_uid, user->pw_gid);
        chmod((folder_ + "/password").c_str(), 0600);
    }
    // Password sign-in only, even on the loopback address, so that no other
    // user of the machine can reach the test's data.
    if (!RunAsServerUser(bin_ + "/initdb -D '" + folder_ + "/data' -U kblink --auth=scram-sha-256 --pwfile='" +
                             folder_ + "/password' -E UTF8 --no-locale --no-sync",
                         "initdb.log")) {
        fault_ = "initdb failed: " + ReadText(folder_ + "/initdb.log");
        return;
    }
    // Chosen once: Stop and Start keep the port, so a URI handed out earlier works again after a
    // restart.
    port_ = FreeLoopbackPort();
    started_ = Start();
    if (!started_) {
        fault_ = "pg_ctl start failed: " + ReadText(folder_ + "/pg_ctl.log") + ReadText(folder_ + "/server.log");
    }
}

// The data folder (about 40 MB) goes with the server; its logs stay.
PostgresServer::~PostgresServer() {
    if (started_) {
        Stop();
    }
    // Stop clears started_ only on success, so the files of a server that did not stop stay in
    // place.
    if (!started_ && !folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(ownFolder_.empty() ? folder_ + "/data" : ownFolder_, ignored);
    }
}

// True only when the command exits with 0. The log is appended to, so a restart adds to
// pg_ctl.log. folder_ has to be absolute, as the child changes into it before the shell resolves
// the log's path.
bool PostgresServer::RunAsServerUser(const std::string& command, const std::string& logName) const {
    const std::string log = folder_ + "/" + logName;
    const std::string line = command + " >>'" + log + "' 2>&1 </dev/null";
    // Looked up before the fork: the child of a process with threads may
    // call only what is safe in a signal handler until it execs.
    const passwd* user = ServerUser();
    const bool switchUser = user != nullptr;
    const uid_t uid = switchUser ? user->pw_uid : 0;
    const gid_t gid = switchUser ? user->pw_gid : 0;
    const pid_t pid = fork();
    if (pid == 0) {
        // Groups first and the user last: once setuid has given up root, the process may no longer
        // change its groups.
        if (switchUser && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
            _exit(126);
        }
        if (chdir(folder_.c_str()) != 0) {
            _exit(126);
        }
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// -w waits up to 60 seconds until the server is ready for connections. The empty
// unix_socket_directories leaves TCP as the only way in, and fsync=off trades crash safety for
// speed, which scratch data allows.
bool PostgresServer::Start() {
    const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                                " -c unix_socket_directories= -c fsync=off -c max_connections=40";
    started_ = RunAsServerUser(bin_ + "/pg_ctl -D '" + folder_ + "/data' -l '" + folder_ + "/server.log' -w -t 60 -o '" +
                                   options + "' start",
                               "pg_ctl.log");
    return started_;
}

bool PostgresServer::Stop() {
    const bool stopped =
        RunAsServerUser(bin_ + "/pg_ctl -D '" + folder_ + "/data' -m fast -w -t 60 stop", "pg_ctl.log");
    started_ = !stopped;
    return stopped;
}

std::string PostgresServer::Uri(const std::string& database) const {
    return "postgresql://kblink:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

// A failed connection still has an object to free, so PQfinish runs on both paths. The notice
// processor drops messages such as the one for a missing database in DROP DATABASE IF EXISTS.
std::string PostgresServer::Execute(const std::string& database, const std::string& sql) const {
    PGconn* connection = PQconnectdb(Uri(database).c_str());
    std::string fault;
    if (PQstatus(connection) != CONNECTION_OK) {
        fault = PQerrorMessage(connection);
    } else {
        PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
        PGresult* result = PQexec(connection, sql.c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK) {
            fault = PQresultErrorMessage(result);
        }
        PQclear(result);
    }
    PQfinish(connection);
    return fault;
}

// Two calls, since neither statement may run inside the transaction that one shared call would
// make. If the drop fails and the old database remains, the create fails too and the result is
// empty. The server folds the unquoted name to lower case but the URI does not, so pass a plain
// lower-case identifier.
std::string PostgresServer::CreateDatabase(const std::string& name) {
    Execute("postgres", "DROP DATABASE IF EXISTS " + name);
    const std::string fault = Execute("postgres", "CREATE DATABASE " + name);
    return fault.empty() ? Uri(name) : std::string();
}

// Errors go into the same file as the dump, so after a failure, which returns an empty string, the
// reason can be read there.
std::string PostgresServer::Dump(const std::string& database) const {
    const std::string out = folder_ + "/dump-" + database + ".sql";
    const std::string command = "'" + bin_ + "/pg_dump' --no-owner '" + Uri(database) + "' >'" + out + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return ReadText(out);
}

}  // namespace KbLinkStoreTest
