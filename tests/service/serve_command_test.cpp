// kblink serve as a command: a link replayed from a stored record reaches its
// code's article, a start with a listen address or article file it must not
// take is refused, and --hash-password on a real (pseudo-)terminal asks twice
// without echo.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base64_text.h"
#include "common/error_record.h"
#include "link/error_link.h"
#include "password_hash.h"
#include "service_process.h"
#include "support/link_fixtures.h"
#include "support/terminal_session.h"

namespace KbLinkServeTest {
namespace {

// Runs the built kblink program as a separate process and judges it by its exit status, error text
// and raw HTTP replies. The serving tests write article and user files to a scratch folder, start
// a ServiceProcess on them, cut the token off a freshly made link and send it to the service's
// port. Links come either from the tool's own capture and from-raw commands or, through TokenOf,
// straight from the library, which allows a chosen version and language. UsersFile registers alice
// with the password that the support requests sign in with, so the two must change together. The
// password tests run the same program on a pseudo-terminal or a pipe and check the printed hash
// in-process.
const std::string kArticle = "https://kb.example.com/articles/disk-full";

// Text made only of line ends, or empty text, gives an empty string: find_last_not_of returns
// npos, and npos + 1 wraps to 0.
std::string Trimmed(const std::string& text) { return text.substr(0, text.find_last_not_of("\r\n") + 1); }

// The short form of the article file, one address for each code whatever the version. 0x2B is left
// out on purpose of the lookup: the first test needs a code that has no article.
std::string ArticlesFile(const std::string& folder) {
    const std::string path = folder + "/articles.json";
    WriteFile(path, "{\n  \"0x0000001A\": \"" + kArticle + "\"\n}\n");
    return path;
}

// Lets the tool hash the password it reads from standard input, at the lowest iteration count the
// hash parser accepts, which keeps the tests quick. EXPECT is used because ASSERT returns without
// a value and would not compile in a function that returns a string.
std::string UsersFile(const std::string& folder) {
    const ToolResult hash = RunKblink({"serve", "--hash-password", "--hash-iterations", "10000"}, "right password\n");
    EXPECT_EQ(hash.exitCode, 0) << hash.err;
    const std::string path = folder + "/users";
    // The tool's output still ends in its line break, which here ends the users file's line.
    WriteFile(path, "alice:" + hash.out);
    return path;
}

// A link as an application replays it: captured now, stored, and turned into
// a link later (GetLinkByRawInfo), so its codes travel under key 15.
std::string ReplayedLink(const std::string& folder, const std::string& code) {
    // The code is part of the name, so records of different codes in one folder stay apart; a
    // second call with the same code uses the same path again.
    const std::string record = folder + "/record" + code + ".json";
    const ToolResult capture = RunKblink({"capture", "--code", code, "--cause", "5", "-o", record});
    EXPECT_EQ(capture.exitCode, 0) << capture.err;
    const ToolResult replay = RunKblink({"from-raw", record});
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
    return Trimmed(replay.out);
}

// Gives a header's value, or an empty string when it is absent, so a test can expect "" for a
// reply without a Location. The name is matched with its exact case, and the leading line break
// keeps it from matching the tail of a longer header name.
std::string HeaderOf(const std::string& reply, const std::string& name) {
    const std::size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return {};
    }
    // The 4 covers the line break before the name and the colon and space after it: for "Location"
    // the value starts 8 + 4 = 12 characters past the match.
    const std::size_t start = at + name.size() + 4;
    return reply.substr(start, reply.find("\r\n", start) - start);
}

TEST(ServeCommand, AReplayedLinkReachesItsCodesArticle) {
    const std::string folder = ScratchFolder();
    ServiceProcess service({"--articles", ArticlesFile(folder), "--support-users", UsersFile(folder)});
    // Stops the test here, with the service's log, since without a running service the requests
    // below would only add misleading failures.
    ASSERT_TRUE(service.started()) << service.Log();
    struct Case {
        const char* code;
        const char* status;
        std::string location;
        std::string shown;
    };
    // One code with an article and one without. The redirect has no page text to look for, and its
    // empty string is found in any reply, so that check passes by itself. The codes are given
    // short, while the page writes them with eight digits.
    const Case cases[] = {
        {"0x1A", "HTTP/1.1 302 ", kArticle, ""},
        {"0x2B", "HTTP/1.1 200 ", "", "<code>0x0000002B</code>"},
    };
    for (const Case& c : cases) {
        const std::string link = ReplayedLink(folder, c.code);
        // Only the part after the last slash is kept, so the link's own host does not matter and
        // the request goes to the local service.
        const std::string token = link.substr(link.rfind('/') + 1);
        const std::string reply =
            RawExchange(service.port(), "GET /errorcode/" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        // The reason phrase after the status number is left open.
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << c.code << "\n" << reply;
        EXPECT_EQ(HeaderOf(reply, "Location"), c.location) << c.code;
        EXPECT_NE(reply.find(c.shown), std::string::npos) << c.code << "\n" << reply;
    }

    // The support report names the head code too.
    const std::string link = ReplayedLink(folder, "0x1A");
    // Here the body is the bare link as plain text, not a form field, so its length is the link's
    // own length. PostForm covers the other content type.
    const std::string reply = RawExchange(
        service.port(), "POST /support/decode HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic " +
                            KbLinkRecord::EncodeBase64("alice:right password") +
                            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(link.size()) +
                            "\r\n\r\n" + link);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("Head error code: <code>0x0000001A</code>"), std::string::npos) << reply;
}

// A link as the library builds it for `code` in product `version`, on a
// machine whose UI language is `langId` (key 4).
std::string TokenOf(std::uint32_t code, std::uint16_t versionMajor, std::uint16_t versionMinor, const char* langId,
                    const std::string& productText = "Studio") {
    // Starts from the shared test machine and product and overrides just the fields the tests look
    // at, working on copies so that one token's values do not carry over into the next.
    KbLink::FieldMap machine = KbLinkTest::kTestMachine;
    machine[KbLink::KeyOsName] = "Windows";
    machine[KbLink::KeyUiLanguage] = langId;
    KbLink::ProductProperty product = KbLinkTest::TestProduct();
    product.versionMajor = versionMajor;
    product.versionMinor = versionMinor;
    product.productText = productText;
    std::string link;
    // The message text, like the system name above, comes back in the support report's summary, so
    // a change here must also reach the strings expected there.
    KbLink::BuildLinkByError(Common::MakeError(code, u"The disk is full."), link, product, machine,
                             KbLinkTest::TestModulePath);
    return link.substr(link.rfind('/') + 1);
}

// Writes letters, digits and "-", "_", "." as they are and each other byte as a percent escape, so
// "/" becomes "%2F". Without this, a "+" or "&" in a link would change meaning in the form body.
std::string FormEncoded(const std::string& text) {
    std::string encoded;
    // The bytes are read as unsigned because isalnum is undefined for negative values other than
    // EOF, and a sign-extended byte would print more than two hex digits.
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.') {
            encoded += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the closing null.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    return encoded;
}

// POST /support/decode as the form sends it, signed in as alice.
std::string PostForm(int port, const std::string& link, const std::string& codePage) {
    // The code page is not encoded, so callers pass digits or an empty string. Content-Length
    // below is taken from this finished body, after encoding has lengthened the link.
    const std::string body = "link=" + FormEncoded(link) + "&codepage=" + codePage;
    return RawExchange(port, "POST /support/decode HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                             "Authorization: Basic " +
                                 KbLinkRecord::EncodeBase64("alice:right password") +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
}

// An empty acceptLanguage leaves the whole header out instead of sending it without a value; the
// "no header" cases depend on that.
std::string Get(int port, const std::string& path, const std::string& acceptLanguage = {}) {
    return RawExchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                 (acceptLanguage.empty() ? "" : "Accept-Language: " + acceptLanguage + "\r\n") +
                                 "Connection: close\r\n\r\n");
}

// The article file's rules and the user pages' languages, through the running
// service: the version range and {lang} choose the address, key 4 or else
// Accept-Language the page's language, and the operator's next step is on it.
TEST(ServeCommand, ALinkGoesToTheArticleOfItsVersionAndLanguage) {
    const std::string folder = ScratchFolder();
    const std::string articles = folder + "/rules.json";
    // Two rules for one code whose ranges meet at 13.0: "from" includes its version and "before"
    // does not, so 12.0 falls to the first and 13.0 to the second. Nothing covers 11.9. Only the
    // first rule has {lang}, so the second gives one address for every language.
    WriteFile(articles, R"({"rules": [
  {"code": "0x0000001A", "versions": {"from": "12.0", "before": "13.0"}, "languages": ["en", "de"],
   "article": "https://kb.example.com/{lang}/disk-full-12"},
  {"code": "0x0000001A", "versions": {"from": "13.0"}, "article": "https://kb.example.com/disk-full-13"}
]}
)");
    ServiceProcess service({"--articles", articles, "--site-name", "Example KB", "--home-url",
                            "https://kb.example.com/", "--contact-url", "mailto:help@example.com"});
    ASSERT_TRUE(service.started()) << service.Log();
    struct Case {
        const char* what;
        std::string token;
        std::string acceptLanguage;
        const char* status;
        std::string location;
        std::vector<std::string> shown;
    };
    // Keeps the first 40 characters of a good token and puts other text in place of the rest. The
    // original names German, yet the last case below expects English, since a damaged link's
    // language is not used and Accept-Language alone decides.
    const std::string damaged = TokenOf(0x1A, 12, 5, "0x0407").substr(0, 40) + "AAAAAAAA";
    // The first two cases ask for the opposite language in Accept-Language, which shows that the
    // link's own language wins over the browser's. In the Hungarian case with a header, "hu" has
    // no page either, so "de" with q=0.8 comes next, ahead of "en" with 0.5.
    const Case cases[] = {
        {"German, 12.5", TokenOf(0x1A, 12, 5, "0x0407"), "en", "HTTP/1.1 302 ",
         "https://kb.example.com/de/disk-full-12", {}},
        {"English, 12.0", TokenOf(0x1A, 12, 0, "0x0409"), "de", "HTTP/1.1 302 ",
         "https://kb.example.com/en/disk-full-12", {}},
        {"German, 13.0", TokenOf(0x1A, 13, 0, "0x0407"), "", "HTTP/1.1 302 ", "https://kb.example.com/disk-full-13",
         {}},
        {"German, 11.9: no rule", TokenOf(0x1A, 11, 9, "0x0407"), "en", "HTTP/1.1 200 ", "",
         {"<html lang=\"de\">", "<title>Kein Artikel zu diesem Fehler</title>", "<code>0x0000001A</code>",
          "Studio 11.9", "Example KB", "href=\"https://kb.example.com/\"", "href=\"mailto:help@example.com\""}},
        // Japanese (0x0411) has a page; Hungarian (0x040E) has none, so Accept-Language decides.
        {"Japanese, other code", TokenOf(0x2B, 12, 5, "0x0411"), "de", "HTTP/1.1 200 ", "",
         {"<html lang=\"ja\">", "<code>0x0000002B</code>"}},
        {"Hungarian, other code", TokenOf(0x2B, 12, 5, "0x040E"), "hu, de;q=0.8, en;q=0.5", "HTTP/1.1 200 ", "",
         {"<html lang=\"de\">", "Kein Artikel"}},
        {"Hungarian, no header", TokenOf(0x2B, 12, 5, "0x040E"), "", "HTTP/1.1 200 ", "",
         {"<html lang=\"en\">", "No article for this error"}},
        {"damaged, German reader", damaged, "de-CH, en;q=0.5", "HTTP/1.1 400 ", "",
         {"<html lang=\"de\">", "Dieser Link ist beschädigt", "href=\"https://kb.example.com/\""}},
        {"damaged, no header", damaged, "", "HTTP/1.1 400 ", "", {"<html lang=\"en\">", "This link is damaged"}},
    };
    for (const Case& c : cases) {
        const std::string reply = Get(service.port(), "/errorcode/" + c.token, c.acceptLanguage);
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << c.what << "\n" << reply;
        EXPECT_EQ(HeaderOf(reply, "Location"), c.location) << c.what;
        // The redirect cases list no texts, so for them the status and Location are the whole
        // check.
        for (const std::string& shown : c.shown) {
            EXPECT_NE(reply.find(shown), std::string::npos) << c.what << ": " << shown << "\n" << reply;
        }
    }
    // The style sheet carries the charts' rules as well.
    const std::string style = Get(service.port(), "/style.css");
    EXPECT_NE(style.find("\r\nContent-Type: text/css"), std::string::npos) << style;
    EXPECT_NE(style.find(".chart"), std::string::npos) << style;
}

// The support report of a typical link, and of one cut short, through the
// running service: what the form posts reaches the page.
TEST(ServeCommand, TheSupportReportNamesTheArticleAndKeepsACutLink) {
    const std::string folder = ScratchFolder();
    const std::string articles = folder + "/rules.json";
    WriteFile(articles, R"({"rules": [
  {"code": "0x0000001A", "versions": {"from": "12.0", "before": "13.0"}, "languages": ["en", "de"],
   "article": "https://kb.example.com/{lang}/disk-full-12"}
]}
)");
    ServiceProcess service({"--articles", articles, "--support-users", UsersFile(folder)});
    ASSERT_TRUE(service.started()) << service.Log();
    // The product's name in the application's code page: 0x80 is the euro sign in Windows-1252 only.
    const std::string link = "https://kb.example.com/errorcode/" + TokenOf(0x1A, 12, 5, "0x0407", "Caf\xE9 \x80");
    struct Case {
        const char* codePage;
        const char* product;
    };
    // The same link read three ways: in 1252 the byte 0x80 becomes the euro sign (E2 82 AC in
    // UTF-8), in 28591 it becomes the control character U+0080 (C2 80), and with no code page
    // chosen both high bytes are shown as backslash escapes instead of being guessed at.
    for (const Case& c : {Case{"1252", "Caf\xC3\xA9 \xE2\x82\xAC 12.5"}, Case{"28591", "Caf\xC3\xA9 \xC2\x80 12.5"},
                          Case{"", "Caf\\xE9 \\x80 12.5"}}) {
        const std::string reply = PostForm(service.port(), link, c.codePage);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
        // Four separate parts of the report: the summary line, the article for version 12.5 with
        // "de" filled in from the link's language, the way on to the insights page for this code,
        // and the head error as the first entry of the cause list.
        for (const std::string& shown :
             {std::string("<p class=\"summary\">0x0000001A The disk is full. · ") + c.product + " build 4021 · Windows",
              std::string("<a href=\"https://kb.example.com/de/disk-full-12\">"),
              std::string("<a href=\"/support/insights/code?code=0x0000001A\">"),
              std::string("<ol class=\"causes\">\n<li><section class=\"record\"><h3>Head error")}) {
            EXPECT_NE(reply.find(shown), std::string::npos) << c.codePage << ": " << shown << "\n" << reply;
        }
    }

    // Losing its last five characters must not cost the operator the input: the 422 page says that
    // the link is cut short, puts the pasted text back in its field and keeps code page 1252
    // selected. The line break after the opening tag is one that HTML parsers drop, so it does not
    // become part of the text.
    const std::string cut = link.substr(0, link.size() - 5);
    const std::string reply = PostForm(service.port(), cut, "1252");
    EXPECT_EQ(reply.rfind("HTTP/1.1 422 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("required>\n" + cut + "</textarea>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("cut short"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<option value=\"1252\" selected>"), std::string::npos) << reply;
}

// Exit code 2 stands for a fault on the command line and 1 for a fault in a file that the command
// line names.
TEST(ServeCommand, RefusesToStartWithWhatItMustNotTake) {
    const std::string folder = ScratchFolder();
    const std::string users = UsersFile(folder);
    const std::string repeated = folder + "/repeated.json";
    WriteFile(repeated, "{\n  \"0x0000001A\": \"" + kArticle + "\",\n  \"0x0000001A\": \"https://kb.example.com/other\"\n}\n");
    // Two rules for the same links, neither more specific: the start is refused at the second.
    const std::string overlapping = folder + "/overlapping.json";
    WriteFile(overlapping, "{\"rules\": [\n  {\"code\": \"0x0000001A\", \"versions\": {\"from\": \"12.0\"},\n"
                           "   \"article\": \"https://kb.example.com/a\"},\n"
                           "  {\"code\": \"0x0000001A\", \"versions\": {\"before\": \"14.0\"},\n"
                           "   \"article\": \"https://kb.example.com/b\"}\n]}\n");
    const std::string clearText = "support users sign in with a password, which would cross the network in clear text";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // The first three addresses reach beyond this machine although they may not look it: a host
    // name that merely begins with 127, an IPv4 address inside an IPv6 one, and all interfaces.
    // "::1:8080" lacks the brackets that would separate an IPv6 host from its port. Port 0 lets
    // the system pick a free port, so those refusals cannot come from a port already in use.
    const Case cases[] = {
        {{"--listen", "127.example.com:8443", "--support-users", users}, 2, clearText},
        {{"--listen", "[::ffff:10.0.0.1]:8443", "--support-users", users}, 2, clearText},
        {{"--listen", "0.0.0.0:8443", "--support-users", users}, 2, clearText},
        {{"--listen", "::1:8080"}, 2, "--listen is HOST:PORT"},
        {{"--threads", "5000"}, 2, "kblink: --threads: the value is a number from 0 to 1024"},
        {{"--threads", "many"}, 2, "kblink: --threads: the value is a number from 0 to 1024"},
        {{"--idle-timeout", "0"}, 2, "kblink: --idle-timeout: the value is a number from 0.01 to 3600"},
        {{"--listen", "127.0.0.1:0", "--articles", repeated}, 1, repeated + ":3: a member name appears twice"},
        {{"--listen", "127.0.0.1:0", "--articles", overlapping}, 1, overlapping + ":4: "},
        {{"--listen", "127.0.0.1:0", "--home-url", "javascript:alert(1)"}, 2, "--home-url"},
        {{"--listen", "127.0.0.1:0", "--contact-url", "kb.example.com/help"}, 2, "--contact-url"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"serve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = RunKblink(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[1] << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args[1] << "\n" << result.err;
        // Only command-line faults must open with the program's name; the file faults are held to
        // the path and line number in their message.
        if (c.exitCode == 2) {
            EXPECT_EQ(result.err.rfind("kblink: ", 0), 0u) << "a usage error: " << result.err;
        }
        // The refusal has to come before the service announces itself. Each case has at least two
        // arguments, so args[1] can name it in the output.
        EXPECT_EQ(result.err.find("listening"), std::string::npos) << c.args[1];
    }
}

// --hash-password with standard input and standard error on a pseudo-terminal
// of its own, its controlling terminal, and standard output in a file, as in
// `kblink serve --hash-password >> users`.
KbLinkTest::TerminalSession StartPasswordPrompt(const std::string& outPath) {
    return KbLinkTest::TerminalSession({KBLINK_PATH, "serve", "--hash-password", "--hash-iterations", "10000"}, outPath);
}

// Each case plays a list of prompts and keystrokes, then checks how the program ended, the state
// it left the terminal in, and what reached the terminal and the output file.
TEST(ServeCommand, HashPasswordOnATerminalAsksTwiceWithoutEcho) {
    const std::string folder = ScratchFolder();
    struct Step {
        const char* prompt;
        std::string typed;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int exitCode;       // -1: ended by SIGINT
        std::string shown;  // on the terminal at the end
        std::string hashOf;
    };
    // "\x04" is Ctrl-D, which ends the input on an empty line, and "\x03" is Ctrl-C, which the
    // terminal turns into SIGINT. In the last case "tea" has no line break, so the signal arrives
    // while the first password is still being read, and the empty prompt means that no new one is
    // expected.
    const Case cases[] = {
        {"the same twice", {{"Password: ", "tea for two\n"}, {"Password again: ", "tea for two\n"}}, 0, "", "tea for two"},
        {"two that differ", {{"Password: ", "tea for two\n"}, {"Password again: ", "tea for three\n"}}, 2,
         "the two passwords differ", ""},
        {"empty", {{"Password: ", "\n"}}, 2, "the password was empty", ""},
        {"end of input", {{"Password: ", "\x04"}}, 2, "the password was empty", ""},
        {"interrupted at the prompt", {{"Password: ", "tea"}, {"", "\x03"}}, -1, "", ""},
    };
    for (const Case& c : cases) {
        // All cases share this path, so each session has to begin with an empty file; a hash left
        // by the first case would fail the later checks for no output.
        const std::string outPath = folder + "/hash.out";
        KbLinkTest::TerminalSession prompt = StartPasswordPrompt(outPath);
        ASSERT_TRUE(prompt.started()) << c.name;
        for (const Step& step : c.steps) {
            ASSERT_TRUE(prompt.WaitFor(step.prompt)) << c.name << ": no prompt \"" << step.prompt << "\"\n"
                                                     << prompt.shown();
            // Checked once the prompt is visible and before anything is typed: echo must already
            // be off by then, or a quick typist's first characters would show.
            EXPECT_FALSE(prompt.Echoes()) << c.name << ": the terminal echoes at \"" << step.prompt << "\"";
            prompt.Type(step.typed);
        }
        const int status = prompt.Wait();
        if (c.exitCode < 0) {
            // The program must end by the signal itself, not with an exit code of its own, so that
            // a calling shell sees the interruption.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << c.name << ": status " << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << c.name << ": status " << status;
            EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name << "\n" << prompt.shown();
        }
        // Echo is a setting of the terminal, not of the process, and would stay off in the user's
        // shell afterwards. This holds for the interrupted case too.
        EXPECT_TRUE(prompt.Echoes()) << c.name << ": the echo was not turned back on";
        // Each password typed here begins with "tea" and no prompt contains it, so even a partly
        // shown password is caught.
        EXPECT_EQ(prompt.shown().find("tea"), std::string::npos) << c.name << ": the password was shown\n"
                                                                  << prompt.shown();
        EXPECT_NE(prompt.shown().find(c.shown), std::string::npos) << c.name << "\n" << prompt.shown();
        const std::string out = Trimmed(ReadFile(outPath));
        // A failed run must write nothing to standard output, because with `>> users` it would end
        // up in the users file.
        if (c.hashOf.empty()) {
            EXPECT_EQ(out, "") << c.name;
        } else {
            const std::optional<KbLinkServe::PasswordHash> hash = KbLinkServe::ParsePasswordHash(out);
            ASSERT_TRUE(hash) << c.name << ": " << out;
            EXPECT_TRUE(KbLinkServe::VerifyPassword(c.hashOf, *hash)) << c.name;
        }
    }
}

// From a pipe it stays one line, as scripts that write users files rely on.
TEST(ServeCommand, HashPasswordFromAPipeReadsOneLine) {
    // Only the first line counts, without its "\r\n": a kept "\r" would make the check against
    // "tea for two" fail, and so would "more".
    const ToolResult result = RunKblink({"serve", "--hash-password", "--hash-iterations", "10000"}, "tea for two\r\nmore\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::optional<KbLinkServe::PasswordHash> hash = KbLinkServe::ParsePasswordHash(Trimmed(result.out));
    ASSERT_TRUE(hash) << result.out;
    EXPECT_TRUE(KbLinkServe::VerifyPassword("tea for two", *hash));
    // With no terminal to ask on, no prompt may appear in a script's error output.
    EXPECT_EQ(result.err, "");
    // Input that ends before any line counts as a usage error, so no hash of an empty password is
    // made.
    EXPECT_EQ(RunKblink({"serve", "--hash-password"}, "").exitCode, 2);
}

}  // namespace
}  // namespace KbLinkServeTest
