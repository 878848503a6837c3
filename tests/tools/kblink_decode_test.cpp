// `kblink decode` as support uses it: pasted links, key files and the
// environment's key, labelled values, code pages and batches.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/link_reading.h"
#include "token/settings.h"
#include "tool_runner.h"

namespace {

using KbLinkToolTest::RunKblink;
using KbLinkToolTest::RunResult;
using nlohmann::json;

// A non-zero exit code is recorded as a failure but does not stop the test, so a caller goes on
// with whatever was printed. If the output has no line feed, find answers npos and substr returns
// the output whole.
std::string FirstLine(const RunResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out.substr(0, result.out.find('\n'));
}

// A short link for a stored record with a German 32-bit system and a product
// text in code page 1252.
std::string RecordLink() {
    const std::string record = KbLinkToolTest::ScratchPath("record.json");
    // Field 5 is given in base64 because the labels test expects the byte E9 in it, which is not
    // valid UTF-8 on its own and so could not stand in the JSON as plain text.
    KbLinkToolTest::WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1,
        "fields": {"1": "Windows", "2": "86", "4": "0x0407", "5": {"base64": "Q2Fm6Q=="}},
        "codes": "0x00000005"})");
    return FirstLine(RunKblink({"from-raw", record}));
}

TEST(KblinkDecodePasted, ReadsEveryFormPeoplePaste) {
    const std::string link = RecordLink();
    const std::string base(KbLink::BaseUrl);
    std::string escaped = link;
    // The search resumes at the place just replaced. That ends because "%3D" holds no equals sign
    // of its own, so each step finds the next original one.
    for (std::size_t at = escaped.find('='); at != std::string::npos; at = escaped.find('=', at)) {
        escaped.replace(at, 1, "%3D");
    }
    std::string wrapped;
    // Pieces of 30 characters, each with a line feed. The last may be shorter, as substr stops at
    // the end of the link.
    for (std::size_t i = 0; i < link.size(); i += 30) {
        wrapped += link.substr(i, 30) + "\n";
    }
    std::string upperHost = link;
    for (std::size_t i = 8; i < upperHost.find('/', 8); ++i) {
        upperHost[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upperHost[i])));
    }
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"quoted with space around", "  \"" + link + "\"  \n"},
        {"wrapped over lines", wrapped},
        {"a query and a fragment after the token", link + "?from=ticket#1"},
        {"%3D for =", escaped},
        {"http for https", "http://" + link.substr(8)},
        {"the host in capitals", upperHost},
        {"a bare token", link.substr(base.size())},
    };
    // The pasted text goes in through standard input rather than as an argument, so quotes, spaces
    // and line feeds reach kblink unchanged.
    for (const auto& [name, pasted] : cases) {
        const RunResult result = RunKblink({"decode"}, pasted);
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.err;
        EXPECT_NE(result.out.find("error codes"), std::string::npos) << name << ": " << result.out;
    }
}

TEST(KblinkDecodePasted, SaysTruncatedForACutLink) {
    const std::string link = RecordLink();
    // From a single missing character up to 30: even the smallest cut must be named as truncated,
    // not as some other fault.
    for (std::size_t cut : {1u, 2u, 7u, 30u}) {
        const RunResult result = RunKblink({"decode"}, link.substr(0, link.size() - cut) + "\n");
        EXPECT_EQ(result.exitCode, 1) << cut;
        // rfind with position 0 can match only at the very start, so this is a test for a prefix:
        // nothing may be printed before the fault's name.
        EXPECT_EQ(result.err.rfind("kblink: truncated: ", 0), 0u) << cut << ": " << result.err;
    }
}

TEST(KblinkDecodeKeys, OpensWithTheSecondKeyOfAKeyFileAndNamesIt) {
    const std::string keys = KbLinkToolTest::ScratchPath("keys.txt");
    // A comment line, then two lines of a label followed by its key. The second label has a space
    // in it, so the label has to run up to the last word of the line. The key that fits comes
    // second, so the first must be tried and passed over.
    KbLinkToolTest::WriteFile(keys, "# the service's keys\nretired FEDCBA9876543210\nsupport desk " +
                                        KbLinkTest::BuildKey() + "\n");
    const std::string link = RecordLink();
    const RunResult table = RunKblink({"decode", "--keys", keys, link});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("opened by support desk\n"), std::string::npos) << table.out;

    const RunResult document = RunKblink({"decode", "--json", "--keys", keys, link});
    ASSERT_EQ(document.exitCode, 0) << document.err;
    EXPECT_EQ(json::parse(document.out)["key_label"], "support desk");

    // The same file, now with only the key that does not fit: running out of keys has to be
    // reported as wrong-key.
    KbLinkToolTest::WriteFile(keys, "retired FEDCBA9876543210\n");
    const RunResult none = RunKblink({"decode", "--keys", keys, link});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err.rfind("kblink: wrong-key: ", 0), 0u) << none.err;
}

TEST(KblinkDecodeKeys, TakesTheKeyFromTheEnvironmentUnlessOneIsGiven) {
    const std::string link = RecordLink();
    // putenv puts the array itself into the environment instead of a copy. The arrays are
    // therefore static, to outlive the test, and not const.
    static char other[] = "KBLINK_KEY=FEDCBA9876543210";
    static char unset[] = "KBLINK_KEY=";
    putenv(other);
    const RunResult fromEnvironment = RunKblink({"decode", link});
    const RunResult given = RunKblink({"decode", "--key", KbLinkTest::BuildKey(), link});
    // Both runs are over before the variable is emptied, so the first meets the unfitting key
    // alone and the second meets it together with --key, which must win.
    putenv(unset);
    EXPECT_EQ(fromEnvironment.exitCode, 1);
    EXPECT_EQ(fromEnvironment.err.rfind("kblink: wrong-key: ", 0), 0u) << fromEnvironment.err;
    EXPECT_EQ(given.exitCode, 0) << given.err;
}

TEST(KblinkDecodeKeys, NeverShowsAKey) {
    const std::string key = KbLinkTest::BuildKey();
    const std::string keys = KbLinkToolTest::ScratchPath("keys.txt");
    // The second line repeats the first 15 characters of the good key and ends in g, which is no
    // hexadecimal digit. kblink has to complain about that line without quoting it.
    KbLinkToolTest::WriteFile(keys, "good " + key + "\nbad " + key.substr(0, 15) + "g\n");
    const std::string link = RecordLink();
    // The checks after the loop pick runs 0 and 2 by position, so a new run belongs at the end of
    // this list.
    std::vector<RunResult> runs = {
        RunKblink({"decode", "--help"}),
        RunKblink({"--help"}),
        RunKblink({"decode", "--keys", keys, link}),
        RunKblink({"decode", "--key", "0000000000000000", link}),
        RunKblink({"decode", "--key", key.substr(0, 15), link}),
        RunKblink({"decode", "--batch", "--key", "0000000000000000"}, link + "\n"),
    };
    for (const RunResult& run : runs) {
        for (const std::string& text : {run.out, run.err}) {
            // Searching for the first 15 characters finds the whole key as well as the damaged and
            // the shortened one.
            EXPECT_EQ(text.find(key.substr(0, 15)), std::string::npos) << text;
            EXPECT_EQ(text.find("0000000000000000"), std::string::npos) << text;
        }
    }
    EXPECT_NE(runs[0].out.find("--keys FILE"), std::string::npos) << runs[0].out;
    EXPECT_NE(runs[2].err.find("line 2: "), std::string::npos) << runs[2].err;
}

TEST(KblinkDecodeLabels, ShowsBitnessLanguageAndTextInACodePage) {
    const std::string link = RecordLink();
    // Without a code page the byte E9 is shown as the four characters \xE9. With 1252 it becomes
    // an accented e, which is the two bytes C3 A9 in UTF-8.
    const RunResult plain = RunKblink({"decode", link});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    for (const char* part : {"    2  OS bitness              32-bit\n", "    4  UI language             0x0407 (de-DE)\n",
                             "    5  product text            Caf\\xE9\n"}) {
        EXPECT_NE(plain.out.find(part), std::string::npos) << part << plain.out;
    }
    const RunResult western = RunKblink({"decode", "--codepage", "1252", link});
    EXPECT_NE(western.out.find("    5  product text            Caf\xC3\xA9\n"), std::string::npos) << western.out;
    // Code page 437 is refused with exit status 2, apart from the 1 that a link which cannot be
    // read gives.
    EXPECT_EQ(RunKblink({"decode", "--codepage", "437", link}).exitCode, 2);
}

TEST(KblinkDecodeBatch, GivesOneLinePerInputLineInOrderAndFailsIfAnyLineFailed) {
    const std::string link = RecordLink();
    const std::string base(KbLink::BaseUrl);
    std::string input;
    const std::size_t lines = 10000;
    for (std::size_t i = 0; i < lines; ++i) {
        input += i % 7 == 3 ? link.substr(0, link.size() - 1 - i % 5)  // cut
                 : i % 11 == 5 ? std::string()                          // empty
                 : i % 2 == 0  ? link
                               : " " + link.substr(base.size()) + "\r";  // a bare token from a CRLF file
        input += "\n";
    }
    const RunResult result = RunKblink({"decode", "--batch"}, input);
    EXPECT_EQ(result.exitCode, 1);
    std::size_t count = 0;
    for (std::size_t at = 0; at < result.out.size(); ++count) {
        const std::size_t end = result.out.find('\n', at);
        // Every report must end in a line feed, the last one too; without one the position below
        // could not move on.
        ASSERT_NE(end, std::string::npos);
        const json line = json::parse(result.out.substr(at, end - at));
        if (count % 7 == 3 || count % 11 == 5) {
            EXPECT_EQ(line["line"], count + 1);
            EXPECT_EQ(line["fault"], count % 7 == 3 ? "truncated" : "not-a-link") << count;
        } else {
            ASSERT_EQ(line["format"], "kb_link-decoded") << count;
            // Even lines held the full link and odd ones the bare token, which has no base address
            // to report.
            EXPECT_EQ(line["base_url"], count % 2 == 0 ? base : "") << count;
        }
        at = end + 1;
    }
    EXPECT_EQ(count, lines);

    // The counterpart to the failing batch: with only good lines the exit status is 0.
    const RunResult good = RunKblink({"decode", "--batch"}, link + "\n" + link + "\n");
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(std::count(good.out.begin(), good.out.end(), '\n'), 2);
}

}  // namespace
