// kblink serve with its visit store, run for real: the visits it answered are
// the rows it stored, per code and version, also from two instances on one
// PostgreSQL database; nothing personal reaches the store; and no fault of the
// store (a kill, a server that stops, a read-only file, a full disk) holds up
// a redirect.
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pwd.h>
#include <grp.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "recorder.h"
#include "service_process.h"
#include "store_fixture.h"
#include "visit_store.h"

namespace KbLinkStoreTest {
namespace {

using namespace std::chrono_literals;
using KbLinkServeTest::ReadFile;
using KbLinkServeTest::RunKblink;
using KbLinkServeTest::ToolResult;
using KbLinkServeTest::WriteFile;
namespace fs = std::filesystem;

const std::string kArticleA = "https://kb.example.com/articles/disk-full";
const std::string kArticleB = "https://kb.example.com/articles/no-access";

// A text of nothing but line breaks gives npos, and npos + 1 wraps to 0, so the result is empty.
std::string Trimmed(const std::string& text) { return text.substr(0, text.find_last_not_of("\r\n") + 1); }

// The part after the last slash. Without a slash npos + 1 wraps to 0 and the whole text is kept,
// so a bare token such as AAAAAAAA passes through unchanged.
std::string Token(const std::string& link) { return link.substr(link.rfind('/') + 1); }

// Only 0x1A and 0x2B get an article here; the tests use 0x3C as the code without one.
std::string ArticlesFile(const std::string& folder) {
    const std::string path = folder + "/articles.json";
    WriteFile(path, "{\"0x0000001A\": \"" + kArticleA + "\", \"0x0000002B\": \"" + kArticleB + "\"}\n");
    // Lets a service that runs as the user nobody read the file, whatever the umask of the test
    // is.
    chmod(path.c_str(), 0644);
    return path;
}

// A link as `kblink link` makes it for an error chain.
std::string ChainLink(const std::vector<std::string>& args) {
    // The result is checked with EXPECT because an ASSERT cannot stand in a function that returns
    // a value. After a failure the text goes back as it is, and the caller's own checks fail as
    // well.
    std::vector<std::string> all{"link"};
    all.insert(all.end(), args.begin(), args.end());
    const ToolResult result = RunKblink(all);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Trimmed(result.out);
}

// A link made from a stored record with the given fields and codes, and a log.
std::string RecordLink(const std::string& folder, const std::map<int, std::string>& fields,
                       const std::string& codes, const std::string& log = {}) {
    // Counts over the whole test program, so two records made in one folder never overwrite each
    // other's files.
    static int records = 0;
    nlohmann::json record{{"format", "kb_link-rawinfo"}, {"version", 1}, {"codes", codes}, {"log", ""}};
    record["fields"] = nlohmann::json::object();
    for (const auto& [key, value] : fields) {
        record["fields"][std::to_string(key)] = value;
    }
    record["errors"] = nlohmann::json::array();
    const std::string path = folder + "/record" + std::to_string(++records) + ".json";
    WriteFile(path, record.dump());
    std::vector<std::string> args{"from-raw", path};
    if (!log.empty()) {
        WriteFile(path + ".log", log);
        args.insert(args.end(), {"--log", path + ".log"});
    }
    const ToolResult result = RunKblink(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Trimmed(result.out);
}

// The keys are the record's field numbers. `id` goes under 14, the key that InstanceIdOf looks
// for; links with different IDs are different runs, while one link opened several times is one
// run.
std::map<int, std::string> Fields(const std::string& version, const std::string& language, const std::string& id) {
    return {{1, "Windows"}, {2, "64"},   {3, "10.0.19045"}, {4, language}, {5, "Example"},
            {8, version},   {9, "4021"}, {10, "7"},         {14, id}};
}

// The instance ID a link carries, as the decoder reads it.
std::string InstanceIdOf(const std::string& link) {
    // Gives the empty text when no record has key 14. The caller has to check for that before it
    // searches for the ID, since an empty text is found in any text.
    const ToolResult decoded = RunKblink({"decode", "--json", link});
    const nlohmann::json report = nlohmann::json::parse(decoded.out);
    for (const nlohmann::json& record : report["records"]) {
        if (record["key"] == 14) {
            return record["value"];
        }
    }
    return {};
}

// kblink serve, started in a folder of its own, optionally as the unprivileged
// user nobody (when the test runs as root) and under a file-size limit.
struct ServiceOptions {
    // Takes effect only when the test runs as root; otherwise the service keeps the test's own
    // user.
    bool asNobody = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Owns one child process. The constructor returns when the service listens, when it has ended, or
// after 20 s; `started` tells the first from the others. A positive pid_ means a child that still
// has to be stopped and reaped, and it is set to -1 once that is done, so that no signal goes to a
// process ID the system may have given away again.
class Service {
public:
    Service(const std::string& folder, const std::vector<std::string>& args, ServiceOptions options = {})
        : log_(folder + "/service" + std::to_string(++count_) + ".log") {
        // Port 0 lets the system choose a free port, so services can run side by side; the log
        // then tells which one it was.
        std::vector<std::string> all{KBLINK_PATH, "serve", "--listen", "127.0.0.1:0"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            // The pointers lead into the strings of `all`, which must neither change nor go away
            // before execv has read them. execv finds the end of the list by the null pointer
            // added below.
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        // Looked up before the fork: the child of a program with several threads should call only
        // async-signal-safe functions, and getpwnam is not one of them.
        const passwd* nobody = options.asNobody && geteuid() == 0 ? getpwnam("nobody") : nullptr;
        const uid_t uid = nobody ? nobody->pw_uid : 0;
        const gid_t gid = nobody ? nobody->pw_gid : 0;
        const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        pid_ = fork();
        if (pid_ == 0) {
            // The working directory becomes the test's folder, so a store that the service makes
            // under a relative path lands there. Output and errors go to one log file. The child
            // leaves with _exit, which does not run the parent's exit handlers or flush its copied
            // buffers a second time.
            if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(folder.c_str()) != 0) {
                _exit(126);
            }
            // Both the soft and the hard limit are lowered. The limit holds for each file the
            // process writes, not for their sum, and survives execv. Past it Linux sends SIGXFSZ,
            // which ends a process that does not ignore it; only with the signal ignored does the
            // write fail with EFBIG.
            if (options.fileSizeLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
            // The order matters: dropping the extra groups and changing the group need root's
            // rights, which setuid gives up for good. With setuid first, the other two calls would
            // fail.
            if (nobody != nullptr && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
                _exit(126);
            }
            execv(argv[0], argv.data());
            // Reached only if execv failed; 127 tells this apart from the 126 of a failed setup
            // step.
            _exit(127);
        }
        close(out);
        close(in);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            const std::string log = Log();
            const std::size_t at = log.find("listening on http://127.0.0.1:");
            // Waits for the line break after the port. The log is read while the service writes
            // it, and half a line could show 80 where the port is 8080.
            const std::size_t end = at == std::string::npos ? at : log.find('\n', at);
            if (end != std::string::npos) {
                // 30 is the length of the text searched for above, so this takes just the digits
                // up to the line break.
                port_ = std::stoi(log.substr(at + 30, end - at - 30));
                return;
            }
            int status = 0;
            // The service ended before it listened. This call has reaped it, so its exit code is
            // kept for exitCode() and the destructor finds nothing left to stop.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    ~Service() {
        // A service still running at the end of a test must also stop cleanly, so each test checks
        // this without asking for it. After Stop or Kill there is nothing left to do here.
        if (pid_ > 0) {
            EXPECT_EQ(Stop(), 0) << Log();
        }
    }

    // The port is set only from the listening line, so it stays 0 when the service ended early or
    // took too long.
    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    int exitCode() const { return exitCode_; }
    std::string Log() const { return ReadFile(log_); }

    // SIGTERM (the recorder writes its queue first) and the exit code.
    int Stop() { return Signal(SIGTERM); }
    void Kill() { Signal(SIGKILL); }

private:
    // Returns the exit code, or -1 when there is no process, when a signal ended it, or when it
    // had to be killed after 20 s. The child is reaped on each of these paths, so none is left
    // behind as a zombie.
    int Signal(int signal) {
        if (pid_ <= 0) {
            return -1;
        }
        kill(pid_, signal);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Numbers the log files over the whole program, so a second service in the same folder starts
    // its own log and leaves that of the first one readable.
    static inline int count_ = 0;
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
    int exitCode_ = -1;
};

// The client does not follow redirects unless told to, so a visit that leads to an article shows
// as 302 and nothing is fetched from the article's address. No answer at all gives -1.
int Open(httplib::Client& client, const std::string& token, const std::string& userAgent = "kblink-test") {
    const httplib::Result result = client.Get("/errorcode/" + token, {{"User-Agent", userAgent}});
    return result ? result->status : -1;
}

// Without an answer this gives an empty object. Reading a missing key from it yields null, which
// nlohmann orders below any number, so a wait such as `stored > 100` just goes on.
nlohmann::json StoreHealth(int port, int* status = nullptr) {
    httplib::Client client("127.0.0.1", port);
    const httplib::Result result = client.Get("/healthz/store");
    if (status != nullptr) {
        *status = result ? result->status : -1;
    }
    return result ? nlohmann::json::parse(result->body) : nlohmann::json::object();
}

// Asks first and looks at the clock afterwards, so a condition that already holds costs no sleep.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Reads the database directly in the test process and not through the service. The temporary store
// lives until the end of the statement, so it is still open while the callback runs. Opening also
// creates a store that is missing, which then reads as no visits.
std::vector<KbLinkStore::Visit> StoredVisits(const std::string& url) {
    std::vector<KbLinkStore::Visit> visits;
    KbLinkStore::OpenStore(url)->ForEachVisit(INT64_MIN / 2, INT64_MAX / 2,
                                              [&](const KbLinkStore::Visit& visit) { visits.push_back(visit); });
    return visits;
}

// Goes on one character after each hit, so overlapping hits count too: `aa` occurs twice in `aaa`.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Requests on several kept-alive connections until told to stop or the
// count is reached; each answer with its status and when it came.
class Load {
public:
    // The threads start in the constructor's body, when all members exist. Each has a client of
    // its own and starts at another token: with three tokens, connection 1 sends tokens 1, 2, 0
    // and so on, which mixes the links from the first request.
    Load(int port, std::vector<std::string> tokens, int connections, int perConnection)
        : tokens_(std::move(tokens)) {
        for (int c = 0; c < connections; ++c) {
            threads_.emplace_back([this, port, c, perConnection] {
                httplib::Client client("127.0.0.1", port);
                client.set_connection_timeout(2s);
                client.set_read_timeout(5s);
                // The flag is read between requests, so a request under way is still finished and
                // its answer counted. The totals of the tests rely on this.
                for (int i = 0; i < perConnection && !stop_; ++i) {
                    const int status = Open(client, tokens_[(c + i) % tokens_.size()]);
                    // Taken only after the answer has come, so the connections wait for each other
                    // while noting it down and not while asking.
                    std::lock_guard<std::mutex> lock(mutex_);
                    answers_.push_back({status, std::chrono::steady_clock::now()});
                }
            });
        }
    }
    // The threads use the members of this object, so they must be joined before it is destroyed.
    ~Load() { Finish(); }
    // Stops the connections after their current request.
    void Finish() {
        stop_ = true;
        Wait();
    }
    // Waits for every connection to send its count.
    void Wait() {
        // A thread that was joined before is no longer joinable and is passed over. So Finish may
        // follow Wait, and the destructor may follow both.
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
    struct Answer {
        // The HTTP status, or -1 when the request got no answer.
        int status;
        std::chrono::steady_clock::time_point at;
    };
    // Returns a copy made under the lock, so it may be called while the connections still run.
    std::vector<Answer> Answers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_.size();
    }

private:
    std::vector<std::string> tokens_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Answer> answers_;
    std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------- both stores

class StoreService : public testing::TestWithParam<Backend> {
protected:
    // A skip in SetUp also keeps the body of the test from running, so the tests can rely on a URL
    // that is not empty.
    void SetUp() override {
        std::string skip;
        url_ = FreshStoreUrl(GetParam(), skip);
        if (url_.empty()) {
            GTEST_SKIP() << skip;
        }
        // For SQLite the URL points into this same folder, and this call empties it once more.
        // That loses nothing as long as no store has been opened there yet.
        folder_ = CaseFolder();
        chmod(folder_.c_str(), 0777);
    }
    std::string url_;
    std::string folder_;
};

TEST_P(StoreService, HoldsExactlyTheVisitsPerCodeAndVersionAndExportsThem) {
    struct LinkCase {
        std::string link;
        int opened;
        std::string codes, version, language;
        std::optional<KbLinkStore::Outcome> outcome;  // none: not checked
    };
    using KbLinkStore::Outcome;
    // Which article a link from a stored record gets is the route's choice
    // (by its head code); this test counts its visits, whatever it chose, and
    // checks the outcome of the others.
    const std::vector<LinkCase> cases{
        {RecordLink(folder_, Fields("12.5", "0x0407", "11111111-1111-4111-8111-111111111111"), "0x0000001A+0x00000005"),
         5, "0x0000001A+0x00000005", "12.5", "0x0407", std::nullopt},
        {RecordLink(folder_, Fields("12.6", "0x040C", "22222222-2222-4222-8222-222222222222"), "0x0000001A"), 3,
         "0x0000001A", "12.6", "0x040C", std::nullopt},
        {RecordLink(folder_, Fields("12.6", "0x0413", "33333333-3333-4333-8333-333333333333"), "0x0000002B"), 2,
         "0x0000002B", "12.6", "0x0413", std::nullopt},
        {RecordLink(folder_, Fields("12.5", "0x0411", "44444444-4444-4444-8444-444444444444"), "0x0000003C"), 4,
         "0x0000003C", "12.5", "0x0411", std::nullopt},
        {ChainLink({"--code", "0x2B", "--cause", "0x80070070", "--product-version", "13.0"}), 2,
         "0x0000002B+0x80070070", "13.0", "", Outcome::Article},
        {ChainLink({"--code", "0x3C", "--product-version", "13.0"}), 3, "0x0000003C", "13.0", "",
         Outcome::NoArticle},
        {"AAAAAAAA", 1, "", "", "", Outcome::DamagedLink},
    };
    Service service(folder_, {"--articles", ArticlesFile(folder_), "--store", url_});
    ASSERT_TRUE(service.started()) << service.Log();
    httplib::Client client("127.0.0.1", service.port());
    // Keyed by codes and version together, as 0x3C appears under 12.5 and under 13.0 and the two
    // must not run into one another.
    std::map<std::pair<std::string, std::string>, int> expected;
    std::map<std::string, Outcome> expectedOutcomes;
    int total = 0;
    for (const LinkCase& c : cases) {
        for (int i = 0; i < c.opened; ++i) {
            const int status = Open(client, Token(c.link));
            if (c.outcome) {
                // An article answers with a redirect, a known code without an article with a page,
                // and a damaged link with an error; all three count as visits.
                EXPECT_EQ(status, *c.outcome == Outcome::Article     ? 302
                                  : *c.outcome == Outcome::NoArticle ? 200
                                                                     : 400);
                expectedOutcomes[c.codes] = *c.outcome;
            } else {
                EXPECT_GT(status, 0);
            }
        }
        expected[{c.codes, c.version}] += c.opened;
        total += c.opened;
    }
    // Stopped at once: what is still queued is written on the way out.
    ASSERT_EQ(service.Stop(), 0) << service.Log();

    const std::vector<KbLinkStore::Visit> visits = StoredVisits(url_);
    std::map<std::pair<std::string, std::string>, int> stored;
    std::map<std::string, std::set<std::string>> runsPerLanguage;
    for (const KbLinkStore::Visit& visit : visits) {
        ++stored[{visit.codes, visit.productVersion}];
        // The expected outcomes are kept by codes alone. 0x3C has one from its chain link under
        // 13.0, but the stored record under 12.5 has the same codes and no checked outcome, so
        // that version is left out.
        if (expectedOutcomes.count(visit.codes) != 0 && visit.productVersion != "12.5") {
            EXPECT_EQ(visit.outcome, expectedOutcomes[visit.codes]) << visit.codes;
        }
        // The four stored records have four different languages, so the language tells which
        // record a visit came from. Visits of the other links gather under the empty language,
        // which is not checked.
        runsPerLanguage[visit.uiLanguage].insert(visit.run);
    }
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(static_cast<int>(visits.size()), total);
    // Each stored record is one run, opened several times.
    for (const char* language : {"0x0407", "0x040C", "0x0413", "0x0411"}) {
        // Must stop the test on an empty set, since the next line reads its first element.
        ASSERT_EQ(runsPerLanguage[language].size(), 1u) << language;
        EXPECT_EQ(runsPerLanguage[language].begin()->size(), 64u) << language;
    }

    // The export covers yesterday too, so visits made just before midnight UTC are still in it
    // when the export runs just after.
    const std::string today = KbLinkStore::DayText(KbLinkStore::DayNumber(KbLinkStore::SystemClock()));
    const std::string yesterday = KbLinkStore::DayText(KbLinkStore::DayNumber(KbLinkStore::SystemClock()) - 1);
    const ToolResult csv = RunKblink({"serve", "--export-visits", yesterday, today, "--store", url_});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    std::map<std::string, int> perHeadCode;
    std::size_t lines = 0;
    // Splitting at line breaks and commas without regard to quotes works because no text in these
    // links holds either one. The count of 15 fields below would catch a line for which this is
    // not so.
    for (std::size_t start = 0, end; (end = csv.out.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = csv.out.substr(start, end - start);
        if (lines++ == 0) {
            EXPECT_EQ(line.rfind("hour,outcome,article,codes,head_code,", 0), 0u) << line;
            continue;
        }
        std::vector<std::string> fields;
        // The last field has no comma after it: `comma` is npos then, and the large length that
        // follows from it makes substr take the rest of the line.
        for (std::size_t from = 0;;) {
            const std::size_t comma = line.find(',', from);
            fields.push_back(line.substr(from, comma - from));
            if (comma == std::string::npos) {
                break;
            }
            from = comma + 1;
        }
        ASSERT_EQ(fields.size(), 15u) << line;
        // Field 4, counted from 0, is head_code, as the header check above confirms.
        ++perHeadCode[fields[4]];
    }
    EXPECT_EQ(static_cast<int>(lines), total + 1);
    // 0x1A was opened 5 + 3 times, 0x2B 2 + 2 times and 0x3C 4 + 3 times. The damaged link has no
    // head code. Together that is 20, the total of all links.
    const std::map<std::string, int> expectedPerHeadCode{
        {"0x0000001A", 8}, {"0x0000002B", 4}, {"0x0000003C", 7}, {"", 1}};
    EXPECT_EQ(perHeadCode, expectedPerHeadCode);
}

TEST_P(StoreService, KeepsNothingPersonal) {
    // The texts below are odd enough that finding one in the store's bytes cannot be chance. Each
    // enters another way: as a field, a description, a parameter, a log or a request header.
    const std::string recordId = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    const std::string description = "Report of Ms Jane Roe could not be saved";
    const std::string paramName = "secretparametername";
    const std::string paramValue = "D:\\Users\\jroe\\plans-2027.txt";
    const std::string narrowValue = "account-jroe-7731";
    const std::string logText = "user jroe signed in from 10.20.30.40";
    const std::string maker = "Contoso Firmware Works";
    const std::string board = "Board X-99 Ultra";
    const std::string userAgent = "Mozilla/5.0 (PrivacyProbe 7.7; jroe-laptop)";

    std::map<int, std::string> fields = Fields("12.5", "0x0407", recordId);
    fields[12] = maker;
    fields[13] = board;
    const std::string fromRecord = RecordLink(folder_, fields, "0x0000001A+0x00000005", logText);
    const std::string fromChain =
        ChainLink({"--code", "0x2B", "--text", description, "--param", "wide:" + paramName + "=" + paramValue,
                   "--param", "narrow:user=" + narrowValue, "--cause", "5", "--product-version", "12.6"});
    // This ID was made by the tool and is not known beforehand, so it is read back from the link.
    // A length of 36, for 32 hex digits and 4 hyphens, rules out the empty text, which the search
    // below would find everywhere.
    const std::string chainId = InstanceIdOf(fromChain);
    ASSERT_EQ(chainId.size(), 36u);

    Service service(folder_, {"--articles", ArticlesFile(folder_), "--store", url_});
    ASSERT_TRUE(service.started()) << service.Log();
    httplib::Client client("127.0.0.1", service.port());
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(Open(client, Token(fromRecord), userAgent), 0);
        EXPECT_EQ(Open(client, Token(fromChain), userAgent), 302);
    }
    // Three visits of each link make 6. They must be written before the files are read, or the
    // search would run over bytes that do not hold them yet.
    ASSERT_TRUE(Eventually([&] { return StoreHealth(service.port())["stored"] == 6; }));

    std::vector<std::pair<std::string, std::string>> stores;  // what, bytes
    if (GetParam() == Backend::Sqlite) {
        // While the service runs, the rows are in the write-ahead log; after
        // it stops, in the file.
        const std::string path = url_.substr(7);
        // Searches the raw bytes of the file and not the rows, so a value left in an unexpected
        // column or an unused page is found as well.
        stores.push_back({"the SQLite file, running", ReadFile(path)});
        stores.push_back({"its WAL, running", ReadFile(path + "-wal")});
        EXPECT_FALSE(stores.back().second.empty()) << "no WAL to search";
        ASSERT_EQ(service.Stop(), 0);
        stores.push_back({"the SQLite file, stopped", ReadFile(path)});
        stores.push_back({"its WAL, stopped", ReadFile(path + "-wal")});
    } else {
        ASSERT_EQ(service.Stop(), 0);
        stores.push_back({"pg_dump", SharedPostgres()->Dump(url_.substr(url_.rfind('/') + 1))});
        // The dump must hold the rows of the table and not only its definition; otherwise the
        // search below would have nothing to find.
        ASSERT_NE(stores.back().second.find("COPY public.visits"), std::string::npos) << stores.back().second;
    }

    // Besides the texts put in, the list has the client's address and the tokens themselves:
    // whoever has a token can decode the whole link from it.
    std::vector<std::string> secrets{description, paramName,       paramValue, narrowValue, logText,
                                     maker,       board,           userAgent,  "PrivacyProbe",
                                     "127.0.0.1", Token(fromRecord), Token(fromChain)};
    // An ID may be stored in another spelling, so each is searched for as given, in lower case,
    // without hyphens, and both at once.
    for (const std::string& id : {recordId, chainId}) {
        std::string lower = id;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string bare = id;
        bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
        std::string bareLower = lower;
        bareLower.erase(std::remove(bareLower.begin(), bareLower.end(), '-'), bareLower.end());
        secrets.insert(secrets.end(), {id, lower, bare, bareLower});
    }
    bool sawVisits = false;
    for (const auto& [what, bytes] : stores) {
        // The counter-check: the chain link leads to this article, so a stored visit must contain
        // its address. If no searched store has it, the missing secrets would mean nothing.
        sawVisits = sawVisits || bytes.find(kArticleB) != std::string::npos;
        for (const std::string& secret : secrets) {
            EXPECT_EQ(bytes.find(secret), std::string::npos) << what << " holds '" << secret << "'";
        }
    }
    EXPECT_TRUE(sawVisits) << "the search found no visit at all, so it proves nothing";
}

// The support report finds the pasted link's own visits by its link digest:
// as many as the link was opened, another link of the same code apart; the
// digests are kept and never equal a run hash.
TEST_P(StoreService, TheReportCountsThisLinksOwnVisits) {
    // The password goes in on standard input and only its hash comes out. That output already ends
    // in a line break, so it can follow the user name as one line of the users file.
    const ToolResult hash = RunKblink({"serve", "--hash-password", "--hash-iterations", "10000"}, "right password\n");
    ASSERT_EQ(hash.exitCode, 0) << hash.err;
    WriteFile(folder_ + "/users", "alice:" + hash.out);
    // All three have the same code and differ only in the version, so a report that counted by
    // code would show 4 visits for each of them.
    const std::string opened = ChainLink({"--code", "0x1A", "--product-version", "12.5"});
    const std::string other = ChainLink({"--code", "0x1A", "--product-version", "12.6"});
    const std::string never = ChainLink({"--code", "0x1A", "--product-version", "12.7"});
    Service service(folder_, {"--articles", ArticlesFile(folder_), "--store", url_, "--support-users", folder_ + "/users"});
    ASSERT_TRUE(service.started()) << service.Log();
    httplib::Client client("127.0.0.1", service.port());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Open(client, Token(opened)), 302);
    }
    EXPECT_EQ(Open(client, Token(other)), 302);
    // The report reads the store, so the three visits of one link and the one of the other must be
    // written first.
    ASSERT_TRUE(Eventually([&] { return StoreHealth(service.port())["stored"] == 4; }));

    const httplib::Headers alice{httplib::make_basic_authentication_header("alice", "right password")};
    // Covers the three wordings: several visits, exactly one, and none for a link that was never
    // opened.
    const struct {
        const std::string* link;
        std::string says;
    } cases[] = {
        {&opened, ": 3 visits, the first in the hour from "},
        {&other, ": 1 visit, the first in the hour from "},
        {&never, ": none."},
    };
    for (const auto& c : cases) {
        const httplib::Result report =
            client.Post("/support/decode", alice, httplib::MultipartFormDataItems{{"link", *c.link, "", ""}});
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, 200);
        EXPECT_NE(report->body.find("This link's visits in the last two days (UTC today and yesterday)" + c.says), std::string::npos)
            << c.says << "\n" << report->body;
        EXPECT_NE(report->body.find("/support/insights/code?code=0x0000001A"), std::string::npos);
    }

    std::set<std::string> digests;
    std::set<std::string> runs;
    KbLinkStore::OpenStore(url_)->ForEachVisit(0, INT64_MAX / 2, [&](const KbLinkStore::Visit& visit) {
        digests.insert(visit.linkDigest);
        runs.insert(visit.run);
    });
    // Four visits of two links give two digests, so opening a link again gives the same digest. An
    // empty one would mean that a visit was stored without it.
    EXPECT_EQ(digests.size(), 2u);
    EXPECT_EQ(digests.count(""), 0u);
    for (const std::string& digest : digests) {
        EXPECT_EQ(digest.size(), 64u);
        // If a digest equalled a run hash, it could be used to link a visit's run to the link it
        // came from.
        EXPECT_EQ(runs.count(digest), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(BothStores, StoreService, testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const testing::TestParamInfo<Backend>& info) { return BackendName(info.param); });

// ---------------------------------------------------------------- PostgreSQL

TEST(StorePostgres, TwoServicesOnOneDatabaseAddUp) {
    // The backend may be missing here as well, so this test and the next one skip themselves
    // without the fixture class above.
    std::string skip;
    const std::string url = FreshStoreUrl(Backend::Postgres, skip);
    if (url.empty()) {
        GTEST_SKIP() << skip;
    }
    const std::string folder = CaseFolder();
    const std::string articles = ArticlesFile(folder);
    const std::vector<std::string> tokens{Token(ChainLink({"--code", "0x1A", "--product-version", "12.5"})),
                                          Token(ChainLink({"--code", "0x2B", "--product-version", "12.6"})),
                                          "AAAAAAAA"};
    // Both are started before any request is sent, so they open the new database at nearly the
    // same time and have to agree on its schema and on the day's run key.
    Service first(folder, {"--articles", articles, "--store", url});
    Service second(folder, {"--articles", articles, "--store", url});
    ASSERT_TRUE(first.started()) << first.Log();
    ASSERT_TRUE(second.started()) << second.Log();
    std::size_t answered = 0;
    {
        // 4 connections with 150 requests each on both services make the 1200 answers expected
        // below. Both loads run at once and are waited for only after both have begun.
        Load a(first.port(), tokens, 4, 150);
        Load b(second.port(), tokens, 4, 150);
        a.Wait();
        b.Wait();
        for (Load* load : {&a, &b}) {
            for (const Load::Answer& answer : load->Answers()) {
                answered += answer.status > 0 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(answered, 1200u);
    // Stopping writes what is still queued, so the rows can be compared with the answers only
    // after both services have ended.
    ASSERT_EQ(first.Stop(), 0) << first.Log();
    ASSERT_EQ(second.Stop(), 0) << second.Log();
    const std::vector<KbLinkStore::Visit> visits = StoredVisits(url);
    EXPECT_EQ(visits.size(), answered);
    std::set<std::string> runs;
    // Visits of one link reached both instances. They give one hash only if both took the same key
    // from the shared database.
    for (const KbLinkStore::Visit& visit : visits) {
        if (visit.headCode == 0x1Au) {
            runs.insert(visit.run);
        }
    }
    EXPECT_EQ(runs.size(), 1u) << "one run seen by two instances counts once";
}

TEST(StorePostgres, ServerStoppedDuringLoad) {
    const std::string folder = CaseFolder();
    // A server of its own, because stopping the shared one would break the other tests of the
    // program.
    PostgresServer server(folder + "/postgres");
    if (!server.started()) {
        GTEST_SKIP() << server.Fault();
    }
    const std::string url = server.CreateDatabase("visits");
    ASSERT_FALSE(url.empty());
    const std::vector<std::string> tokens{Token(ChainLink({"--code", "0x1A", "--product-version", "12.5"}))};
    // The short queue of 200 fills soon after the server stops, so the test gets to see dropped
    // visits without a long wait.
    Service service(folder, {"--articles", ArticlesFile(folder), "--store", url, "--store-queue", "200"});
    ASSERT_TRUE(service.started()) << service.Log();

    // The count is far more than will be sent; the load runs until Finish is called, through the
    // stop and the new start of the server.
    Load load(service.port(), tokens, 4, 1000000);
    // Makes sure that visits were really being written before the server goes away, so that the
    // fault comes in the middle of the work.
    ASSERT_TRUE(Eventually([&] { return StoreHealth(service.port())["stored"] > 100; }));
    ASSERT_TRUE(server.Stop());
    int status = 0;
    ASSERT_TRUE(Eventually([&] {
        const nlohmann::json health = StoreHealth(service.port(), &status);
        // The status is tested first for a reason: `health` is const, and reading a missing key
        // from a const object is undefined. Without an answer the object is empty and the status
        // is -1, so the key is not touched.
        return status == 503 && health["dropped"] > 0;
    })) << StoreHealth(service.port()).dump();
    // Counts the answers twice, 300 ms apart, with the server still down. A service that waited
    // for its store would show the same number both times.
    const std::size_t answeredWhileDown = load.Count();
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(load.Count(), answeredWhileDown) << "redirects stopped while the store was down";

    ASSERT_TRUE(server.Start()) << server.Fault();
    const std::uint64_t storedBefore = StoreHealth(service.port())["stored"];
    // Asks for 100 more rows than at the new start, so a healthy status alone is not enough: the
    // writing must really have gone on.
    ASSERT_TRUE(Eventually([&] {
        const nlohmann::json health = StoreHealth(service.port(), &status);
        return status == 200 && health["stored"] > storedBefore + 100;
    })) << StoreHealth(service.port()).dump();
    // First the requests end, then the queue runs empty. While a visit is still queued it is
    // neither stored nor dropped, and the sum below would fall short.
    load.Finish();
    ASSERT_TRUE(Eventually([&] { return StoreHealth(service.port())["queued"] == 0; }));
    const nlohmann::json health = StoreHealth(service.port());

    std::size_t redirects = 0;
    const std::vector<Load::Answer> answers = load.Answers();
    for (const Load::Answer& answer : answers) {
        redirects += answer.status == 302 ? 1 : 0;
    }
    EXPECT_EQ(redirects, answers.size()) << "every request was answered with its redirect";
    // Every visit answered is either stored or counted as dropped.
    EXPECT_EQ(health["stored"].get<std::uint64_t>() + health["dropped"].get<std::uint64_t>(), answers.size());
    // Compares the service's own counter with the rows in the table, so visits written twice after
    // the fault would be noticed.
    EXPECT_EQ(StoredVisits(url).size(), health["stored"].get<std::uint64_t>());
    ASSERT_EQ(service.Stop(), 0);
    const std::string log = service.Log();
    // The recorder tries again many times while the server is down, but the log gets one line when
    // the fault begins and one when it ends.
    EXPECT_EQ(Occurrences(log, "visits wait in the queue"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "writing visits again"), 1u) << log;
}

// ---------------------------------------------------------------- SQLite faults

std::string IntegrityCheck(const std::string& path) {
    // Gives `ok` only when SQLite finds the file sound. A file that does not open leaves `cannot
    // open`, and a failing query leaves an empty or other text, so the caller's comparison fails
    // in those cases too.
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        result.clear();
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += values[0] == nullptr ? "" : values[0];
                // Zero tells sqlite3_exec to go on with the next row; a file with several faults
                // reports each in a row of its own.
                return 0;
            },
            &result, nullptr);
    }
    sqlite3_close(db);
    return result;
}

TEST(StoreSqlite, KilledUnderLoadLosesAtMostTheLastBatchWindow) {
    const std::string folder = CaseFolder();
    const std::string path = folder + "/visits.sqlite";
    const std::vector<std::string> tokens{Token(ChainLink({"--code", "0x1A", "--product-version", "12.5"})),
                                          Token(ChainLink({"--code", "0x2B"}))};
    const std::string articles = ArticlesFile(folder);
    // Declared outside the block, as the counting starts only when the service and the load are
    // gone.
    std::vector<Load::Answer> answers;
    std::chrono::steady_clock::time_point killedAt;
    {
        Service service(folder, {"--articles", articles, "--store", "sqlite:" + path});
        ASSERT_TRUE(service.started()) << service.Log();
        Load load(service.port(), tokens, 4, 1000000);
        ASSERT_TRUE(Eventually([&] { return load.Count() > 3000; }));
        // Taken before the signal is sent, so an answer up to this moment came from a service not
        // yet killed. Later answers are not counted, though their visits may be stored; that can
        // only make the stored number larger.
        killedAt = std::chrono::steady_clock::now();
        service.Kill();
        load.Finish();
        answers = load.Answers();
    }
    std::size_t answered = 0;
    std::size_t inLastWindow = 0;
    // Example: with 3000 answers up to the kill and 200 of them in the last 750 ms, at least 2800
    // rows must be there. Failed requests have status -1 and are not counted.
    for (const Load::Answer& answer : answers) {
        if (answer.status > 0 && answer.at <= killedAt) {
            ++answered;
            // The batch being gathered (250 ms) and the one being committed.
            inLastWindow += answer.at > killedAt - 750ms ? 1 : 0;
        }
    }
    EXPECT_EQ(IntegrityCheck(path), "ok");
    const std::size_t stored = StoredVisits("sqlite:" + path).size();
    EXPECT_GE(stored + inLastWindow, answered) << "lost more than the last batch window held";
    EXPECT_GT(stored, 0u);

    // The file that the killed service left must be usable as it is: a new service starts on it
    // and adds exactly one row to those found before.
    Service again(folder, {"--articles", articles, "--store", "sqlite:" + path});
    ASSERT_TRUE(again.started()) << again.Log();
    httplib::Client client("127.0.0.1", again.port());
    EXPECT_EQ(Open(client, tokens[0]), 302);
    ASSERT_EQ(again.Stop(), 0) << again.Log();
    EXPECT_EQ(StoredVisits("sqlite:" + path).size(), stored + 1);
}

// The fault of a store that cannot be written: every redirect answered, the
// fault said once in the log and shown by /healthz/store.
void ExpectRedirectsDespiteStoreFault(Service& service, const std::vector<std::string>& tokens, int requests,
                                      const std::string& fault) {
    // An ASSERT here ends only this function and not the calling test, so callers should have
    // nothing after the call that depends on it.
    ASSERT_TRUE(service.started()) << service.Log();
    httplib::Client client("127.0.0.1", service.port());
    // Redirects are asked for first, before the fault is looked for: they must be right from the
    // first visit, also while the service has not noticed the fault yet.
    for (int i = 0; i < requests; ++i) {
        ASSERT_EQ(Open(client, tokens[i % tokens.size()]), 302) << i;
    }
    int status = 0;
    ASSERT_TRUE(Eventually([&] {
        // Only the status is of interest here; the body is read once the fault is known to be
        // there.
        StoreHealth(service.port(), &status);
        return status == 503;
    })) << service.Log();
    const nlohmann::json health = StoreHealth(service.port());
    EXPECT_EQ(health["reachable"], false);
    EXPECT_NE(health["fault"].get<std::string>().find(fault), std::string::npos) << health.dump();
    std::this_thread::sleep_for(600ms);  // more retries, no more lines
    // Asks again after the retries, since visits that pile up behind a lasting fault must not slow
    // or fail a redirect either.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(Open(client, tokens[0]), 302);
    }
    const std::string log = service.Log();
    EXPECT_EQ(Occurrences(log, "kblink serve: store:"), 1u) << log;
    EXPECT_NE(log.find(fault), std::string::npos) << log;
}

// Whether the user nobody can run kblink and write in `folder`, when the
// test runs as root; a checkout under a private folder keeps it out.
bool NobodyCanServeFrom(const std::string& folder) {
    const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    // Without root the service runs as the test's own user, for whom the file's mode counts, so
    // there is nothing to try out.
    if (geteuid() != 0) {
        return true;
    }
    if (nobody == nullptr) {
        return false;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // Tried in a child, because a process that has given up root cannot take it back, and the test
    // still needs it.
    const pid_t pid = fork();
    if (pid == 0) {
        // As root, setuid changes the real user ID too. access() checks that one, so both answers
        // hold for nobody and include the folders on the way to the path.
        const bool can = setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 &&
                         access(KBLINK_PATH, X_OK) == 0 && access(folder.c_str(), W_OK | X_OK) == 0;
        _exit(can ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StoreSqlite, ReadOnlyFileLeavesRedirectsAlone) {
    const std::string folder = CaseFolder();
    // Others may write in the folder, so that the mode of the store's file alone is what stops the
    // service.
    chmod(folder.c_str(), 0777);
    if (!NobodyCanServeFrom(folder)) {
        // Root writes any file whatever its mode; without nobody the file
        // cannot be made read-only for the service.
        GTEST_SKIP() << "the user nobody cannot run " << KBLINK_PATH << " in " << folder;
    }
    const std::string path = folder + "/visits.sqlite";
    // Creates the file with its schema and closes it at once. The service then finds a complete
    // store and fails on writing to it, not on making it.
    KbLinkStore::OpenStore("sqlite:" + path);
    // Root writes any file whatever its mode, so the service runs as nobody.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::vector<std::string> tokens{Token(ChainLink({"--code", "0x1A", "--product-version", "12.5"}))};
    Service service(folder, {"--articles", ArticlesFile(folder), "--store", "sqlite:" + path}, {true});
    ExpectRedirectsDespiteStoreFault(service, tokens, 50, "readonly");
}

TEST(StoreSqlite, FullDiskLeavesRedirectsAlone) {
    // A small filesystem takes root to mount; the file-size limit of the
    // service's process makes SQLite's writes fail instead once the file
    // would grow past it. The write then fails with EFBIG, which SQLite
    // reports as an I/O error (ENOSPC would be "database or disk is full").
    const std::string folder = CaseFolder();
    const std::string path = folder + "/visits.sqlite";
    // Made here without the limit, so the schema is complete and only the growth under the visits
    // meets the limit.
    KbLinkStore::OpenStore("sqlite:" + path);
    // A long product text fills the file sooner.
    const std::vector<std::string> tokens{
        Token(ChainLink({"--code", "0x1A", "--product-version", "12.5", "--product-text", std::string(1200, 'p')}))};
    // The limit is 256 KiB, or 262,144 bytes. 400 visits with a product text of 1200 characters
    // carry 480,000 bytes, so the limit is reached before the requests are through.
    Service service(folder, {"--articles", ArticlesFile(folder), "--store", "sqlite:" + path},
                    {false, rlim_t{256} * 1024});
    ExpectRedirectsDespiteStoreFault(service, tokens, 400, "SQLite: disk I/O error");
}

TEST(StoreSqlite, NewerSchemaStopsTheStart) {
    const std::string folder = CaseFolder();
    const std::string url = "sqlite:" + folder + "/visits.sqlite";
    KbLinkStore::OpenStore(url);
    ASSERT_EQ(ExecuteSql(Backend::Sqlite, url, "UPDATE kblink_schema SET version = 99"), "");
    // The constructor returns as soon as the process ends, without waiting out its 20 s, and keeps
    // the exit code checked below.
    Service service(folder, {"--store", url});
    EXPECT_FALSE(service.started());
    EXPECT_EQ(service.exitCode(), 1);
    EXPECT_NE(service.Log().find("schema is version 99, newer than this kblink knows"), std::string::npos)
        << service.Log();
}

TEST(StoreSqlite, DefaultStoreAndNone) {
    const std::string folder = CaseFolder();
    {
        Service service(folder, {"--store", "none"});
        ASSERT_TRUE(service.started()) << service.Log();
        // The whole answer is compared, so a service without a store must not report counters or a
        // fault either.
        EXPECT_EQ(StoreHealth(service.port()), nlohmann::json({{"store", "none"}}));
        httplib::Client client("127.0.0.1", service.port());
        EXPECT_EQ(Open(client, "AAAAAAAA"), 400);
    }
    // Has to come before the next service, which creates this very file.
    EXPECT_FALSE(fs::exists(folder + "/kblink-visits.sqlite"));
    {
        // Without the option the service makes its store in its working directory, which is the
        // test's folder.
        Service service(folder, {});
        ASSERT_TRUE(service.started()) << service.Log();
        httplib::Client client("127.0.0.1", service.port());
        EXPECT_EQ(Open(client, "AAAAAAAA"), 400);
    }
    // Read after the block, whose end stops the service; the visit still in the queue is written
    // by then.
    EXPECT_EQ(StoredVisits("sqlite:" + folder + "/kblink-visits.sqlite").size(), 1u);

    // An export only reads: a store that is not there is an error with exit code 1, and no empty
    // file may be left behind under its name.
    const ToolResult missing =
        RunKblink({"serve", "--export-visits", "2026-01-01", "2026-01-31", "--store", "sqlite:" + folder + "/none"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(fs::exists(folder + "/none")) << "an export made a store";
    // February 30 does not exist, so the arguments themselves are wrong. That gives exit code 2,
    // not the 1 of a store that cannot be read.
    EXPECT_EQ(RunKblink({"serve", "--export-visits", "2026-02-30", "2026-03-01"}).exitCode, 2);
}

}  // namespace
}  // namespace KbLinkStoreTest
