// The built kblink binary on real cases: links it makes, records it captures
// and replays, and every fault of a link it is asked to decode. Links are read
// back through the decoder in this process, independently of the tool's own
// decode command.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "base64_text.h"
#include "kb_link_decoder.h"
#include "support/link_reading.h"
#include "token/settings.h"
#include "tool_runner.h"

namespace {

using KbLinkToolTest::RunKblink;
using KbLinkToolTest::RunResult;
using nlohmann::json;

// The head record has code 0x1A with a text and one parameter of each kind, wide, number and
// narrow, and --cause adds a second record with code 5. Several tests compare against these exact
// values, so a change here must be repeated in their expectations and in the JSON twin of this
// sample.
const std::vector<std::string> kSampleError = {
    "--code", "0x1A", "--text", "Disk is full", "--param", "wide:path=D:\\data\\report.txt",
    "--param", "number:size=-4096", "--param", "narrow:volume=DATA", "--cause", "5",
};
// In a link these become key 8 (version), key 9 (build), key 5 (text) and key 10 (number).
const std::vector<std::string> kSampleProduct = {
    "--product-version", "12.5", "--build", "4021", "--product-text", "Example", "--product-number", "7",
};

// Joins the parts in the order given, so the part that holds the command has to come first. Each
// inner brace list is one vector: {{"link"}, kSampleError} gives "link", "--code", "0x1A" and so
// on.
std::vector<std::string> Args(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> args;
    for (const auto& part : parts) {
        args.insert(args.end(), part.begin(), part.end());
    }
    return args;
}

// Returns the first line of standard output without its newline, and the whole output when it has
// none. The checks are EXPECT because the ASSERT macros return without a value and cannot be used
// in a function that returns a string. After a failed run the test therefore goes on with whatever
// was printed, with the tool's error text in the report.
std::string Line(const RunResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(result.out.empty());
    return result.out.substr(0, result.out.find('\n'));
}

// Returns the first record with the key, or null when there is none. The pointer leads into the
// caller's vector, so that vector must be a named variable that outlives the use and is not
// changed meanwhile.
const KbLinkDecoder::QueryRecord* FindRecord(const std::vector<KbLinkDecoder::QueryRecord>& records,
                                              unsigned key) {
    const auto found = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.key == key; });
    return found == records.end() ? nullptr : &*found;
}

// Drops keys 0 to 4 and 12 to 14, the ones the machine test treats as machine keys, and keeps the
// order of the rest. A list of 1, 11, 12, 8 becomes 11, 8, so expected key lists need not name
// what the machine adds.
std::vector<unsigned> ProductAndErrorKeys(const std::vector<unsigned>& keys) {
    std::vector<unsigned> result;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(result),
                 [](unsigned key) { return (key >= 5 && key <= 11) || key >= 15; });
    return result;
}

TEST(KblinkLink, CarriesTheChainAndTheProductInTheLibrarysOrder) {
    const std::string link = Line(RunKblink(Args({{"link"}, kSampleError, kSampleProduct, {"--extra-text", "trial"}})));
    const auto records = KbLinkTest::RecordsOf(link);
    // The order of the keys is part of the check and is not numerical: the error blob under 11
    // leads, and the extra text under 6 stands between the product text and the product number.
    EXPECT_EQ(ProductAndErrorKeys(KbLinkTest::KeysOf(link)), (std::vector<unsigned>{11, 8, 9, 5, 6, 10}));
    EXPECT_EQ(FindRecord(records, 8)->value, "12.5");
    EXPECT_EQ(FindRecord(records, 6)->value, "trial");

    // The value of key 11 is a packed chain. Decoding it gives the head error first and its cause
    // after it.
    const auto chain = KbLinkDecoder::DecodeErrorBlob(FindRecord(records, 11)->value);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].code, 0x1Au);
    EXPECT_EQ(chain[0].text, "Disk is full");
    // Only the first three parameters are fixed, so a blob that carries more after them still
    // passes. The check is fatal because the next lines index up to 2.
    ASSERT_GE(chain[0].params.size(), 3u);
    // The second member is the kind: W for wide, A for narrow, N for number. A number leaves the
    // text empty and fills the last member, while both text kinds leave that member at 0.
    EXPECT_EQ(chain[0].params[0], (KbLinkDecoder::BlobParam{"path", 'W', "D:\\data\\report.txt", 0}));
    EXPECT_EQ(chain[0].params[1], (KbLinkDecoder::BlobParam{"size", 'N', "", -4096}));
    EXPECT_EQ(chain[0].params[2], (KbLinkDecoder::BlobParam{"volume", 'A', "DATA", 0}));
    EXPECT_EQ(chain[1].code, 5u);
}

TEST(KblinkLink, ReadsTheSameErrorFromAJsonFile) {
    const std::string input = KbLinkToolTest::ScratchPath("error.json");
    // The same values as kSampleError and kSampleProduct in the input format. In this raw string
    // the doubled backslash is JSON's own escape, so the path ends up equal to the one given on
    // the command line. The first code is a hexadecimal string and the second a plain number, so
    // both spellings are read.
    KbLinkToolTest::WriteFile(input, R"({"format": "kb_link-error", "version": 1,
        "chain": [{"code": "0x1A", "text": "Disk is full",
                   "parameters": [{"name": "path", "wide": "D:\\data\\report.txt"},
                                  {"name": "size", "number": -4096}, {"name": "volume", "narrow": "DATA"}]},
                  {"code": 5}],
        "product": {"version": "12.5", "build": 4021, "text": "Example", "number": 7}})");
    const auto fromOptions = KbLinkTest::RecordsOf(Line(RunKblink(Args({{"link"}, kSampleError, kSampleProduct}))));
    const auto fromFile = KbLinkTest::RecordsOf(Line(RunKblink({"link", "--input", input})));
    // Key 11 is compared as the whole packed value, so any difference in code, text, parameter
    // order or cause between the two routes shows here.
    for (unsigned key : {5u, 8u, 9u, 10u, 11u}) {
        ASSERT_TRUE(FindRecord(fromFile, key)) << key;
        EXPECT_EQ(FindRecord(fromFile, key)->value, FindRecord(fromOptions, key)->value) << key;
    }
}

TEST(KblinkDecode, ShowsTheRecordsTheChainAndItsParameters) {
    // The largest 64-bit value shows a loss at once: it does not fit a signed 64-bit integer, and
    // a double cannot hold it exactly.
    const std::string link = Line(RunKblink(Args({{"link"}, kSampleError, kSampleProduct, {"--extra", "0xFFFFFFFFFFFFFFFF"}})));

    const RunResult table = RunKblink({"decode", link});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    // The runs of spaces are part of the expected text, so a change of column widths in the table
    // has to be made here too.
    for (const char* part : {"error chain of 2 record(s)", "product version         12.5", "code 0x0000001A  extra 0xFFFFFFFFFFFFFFFF",
                             "Disk is full", "path     wide    D:\\data\\report.txt", "size     number  -4096",
                             "volume   narrow  DATA", "code 0x00000005"}) {
        EXPECT_NE(table.out.find(part), std::string::npos) << part << "\n" << table.out;
    }

    // Without a link argument decode reads the link from standard input. The newline appended here
    // must not be taken as part of the link.
    const RunResult fromStdin = RunKblink({"decode", "--json"}, link + "\n");
    ASSERT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    const json report = json::parse(fromStdin.out);
    EXPECT_EQ(report["base_url"], std::string(KbLink::BaseUrl));
    // The record is looked up by key, so this test does not depend on its position in the report.
    const auto blob = std::find_if(report["records"].begin(), report["records"].end(),
                                   [](const json& r) { return r["key"] == 11; });
    ASSERT_NE(blob, report["records"].end());
    EXPECT_EQ((*blob)["name"], "KeyErrorBlob");
    const json& head = (*blob)["chain"][0];
    // Codes and extra values are reported as strings of fixed width, 8 and 16 hexadecimal digits,
    // whereas a number parameter such as -4096 stays a JSON number.
    EXPECT_EQ(head["code"], "0x0000001A");
    EXPECT_EQ(head["extra"], "0xFFFFFFFFFFFFFFFF");
    EXPECT_EQ(head["text"], "Disk is full");
    EXPECT_EQ(head["parameters"][0], (json{{"name", "path"}, {"kind", "wide"}, {"value", "D:\\data\\report.txt"}}));
    EXPECT_EQ(head["parameters"][1], (json{{"name", "size"}, {"kind", "number"}, {"value", -4096}}));
    EXPECT_EQ(head["parameters"][2], (json{{"name", "volume"}, {"kind", "narrow"}, {"value", "DATA"}}));
    EXPECT_EQ((*blob)["chain"][1]["code"], "0x00000005");
}

TEST(KblinkRoundTrip, CaptureThenFromRawThenDecodeShowsTheCodesAndTheLog) {
    const std::string record = KbLinkToolTest::ScratchPath("record.json");
    const std::string log = KbLinkToolTest::ScratchPath("log.txt");
    // With -o the record goes to a file, which from-raw then reads. This route takes codes and
    // product data but no texts.
    const RunResult capture =
        RunKblink(Args({{"capture", "--code", "0x1A", "--cause", "5"}, kSampleProduct, {"-o", record}}));
    ASSERT_EQ(capture.exitCode, 0) << capture.err;
    // The literal is split after \xBF because a hexadecimal escape takes every hex digit that
    // follows, and the c of "copy" would be read as one. The text mixes CR LF with a bare LF and
    // ends in the euro sign, three bytes in UTF-8.
    KbLinkToolTest::WriteFile(log, "\xEF\xBB\xBF" "copy failed\r\nD:\\data \xE2\x82\xAC\n");

    const std::string link = Line(RunKblink({"from-raw", record, "--log", log}));
    const std::vector<unsigned> keys = KbLinkTest::KeysOf(link);
    // There is no key 11 on this route. The errors travel as plain codes under key 15, the log
    // under 19 and the origin under 18.
    EXPECT_EQ(ProductAndErrorKeys(keys), (std::vector<unsigned>{5, 8, 9, 10, 18, 15, 19}));
    const auto records = KbLinkTest::RecordsOf(link);
    // The head code comes first and the cause after the plus sign, each padded to 8 digits.
    EXPECT_EQ(FindRecord(records, 15)->value, "0x0000001A+0x00000005");
    // The byte-order mark is gone, but the CR LF is still there: the log keeps its line ends as
    // written.
    EXPECT_EQ(KbLinkDecoder::DecodeLogText(FindRecord(records, 19)->value), u"copy failed\r\nD:\\data \u20AC\n");

    const RunResult table = RunKblink({"decode", link});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // The table indents each log line by two spaces and ends it with a bare LF, although the log
    // itself had CR LF after its first line.
    for (const char* part : {"error codes             0x0000001A+0x00000005", "origin                  Log",
                             "log text", "  copy failed\n  D:\\data \xE2\x82\xAC\n"}) {
        EXPECT_NE(table.out.find(part), std::string::npos) << part << "\n" << table.out;
    }
    // A captured link has no blob, and no extra text was given, so neither heading may appear.
    EXPECT_EQ(table.out.find("error chain"), std::string::npos);
    EXPECT_EQ(table.out.find("product extra text"), std::string::npos);
}

TEST(KblinkCapture, WritesARecordThatKeepsEveryBitOfExtra) {
    // The value has its top bit set and more significant bits than a double holds, so passing it
    // through a signed integer or a JSON number would change it.
    const RunResult capture = RunKblink({"capture", "--code", "7", "--extra", "0xFEDCBA9876543210", "--cause", "0x2"});
    ASSERT_EQ(capture.exitCode, 0) << capture.err;
    const json record = json::parse(capture.out);
    EXPECT_EQ(record["format"], "kb_link-rawinfo");
    // The whole object is compared, so an additional member in the first error would fail the
    // test.
    EXPECT_EQ(record["errors"][0], (json{{"code", "0x00000007"}, {"extra", "0xFEDCBA9876543210"}}));
    EXPECT_EQ(record["codes"], "0x00000007+0x00000002");
}

TEST(KblinkFromRaw, SendsStoredBytesThatAreNotUtf8Unchanged) {
    const std::string record = KbLinkToolTest::ScratchPath("record.json");
    // The length is given because the bytes contain a zero, at which a plain literal would end:
    // seven characters of "Fabrik " and three bytes make 10.
    const std::string bytes("Fabrik \xFC\x00\xFF", 10);
    // A JSON string has to be valid UTF-8, so such bytes are stored as an object with a base64
    // member. Key 5 shows the plain string form beside it.
    KbLinkToolTest::WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"12": {"base64": ")" +
                                          KbLinkRecord::EncodeBase64(bytes) + R"("}, "5": "A"}})");
    const auto records = KbLinkTest::RecordsOf(Line(RunKblink({"from-raw", record})));
    ASSERT_TRUE(FindRecord(records, 12));
    EXPECT_EQ(FindRecord(records, 12)->value, bytes);
}

// FindRecord is asked for key 12 below, which comes from the stored record and not from the
// computer that runs the test.
TEST(KblinkMachine, ShowsTheMachineKeysALinkCarries) {
    const RunResult machine = RunKblink({"machine", "--json"});
    ASSERT_EQ(machine.exitCode, 0) << machine.err;
    const json report = json::parse(machine.out);
    std::vector<unsigned> shown;
    for (const json& field : report["fields"]) {
        shown.push_back(field["key"]);
    }
    std::vector<unsigned> sent;
    for (unsigned key : KbLinkTest::KeysOf(Line(RunKblink({"link"})))) {
        // The opposite of the filter in ProductAndErrorKeys. A new machine key has to be added to
        // both, or it is missed here and turns up in the other tests' key lists.
        if (key <= 4 || (key >= 12 && key <= 14)) {
            sent.push_back(key);
        }
    }
    // Both lists are compared in order, so machine has to show the keys in the order a link sends
    // them. Only keys are compared, not values.
    EXPECT_EQ(shown, sent);
}

// The link command builds its blob from options and so yields a readable one. A stored record is
// the way to put any value under key 11 inside a link that is otherwise valid.
std::string MalformedBlobLink() {
    // The format byte, a whole code and half of the extra value: the blob ends
    // inside its first record.
    const std::string record = KbLinkToolTest::ScratchPath("record.json");
    KbLinkToolTest::WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"11": "ARoAAAAAAAA="}})");
    return Line(RunKblink({"from-raw", record}));
}

TEST(KblinkDecode, NamesEachFaultAndExitsWithOne) {
    const std::string link = Line(RunKblink(Args({{"link"}, kSampleError, kSampleProduct})));
    const std::string base(KbLink::BaseUrl);
    std::string tampered = link;
    // The choice between A and B guarantees that the character really changes and stays within the
    // base64url alphabet. The link then still decodes to bytes and fails at the digest, not at the
    // alphabet.
    tampered[base.size() + 10] = tampered[base.size() + 10] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* fault;
    };
    // Each row gets past the earlier checks so that the one named is reached. The exclamation mark
    // is outside the alphabet; the 8 valid characters give just 6 bytes; cutting 4 characters
    // removes a whole base64 group; the other key has the required 16 characters, so it is a wrong
    // key and not a usage error.
    const Case cases[] = {
        {"another base URL", {"decode", "https://elsewhere.example/errorcode/" + link.substr(base.size())},
         "wrong-base-url"},
        {"no link at all", {"decode", "not-a-link"}, "not-a-link"},
        {"not base64url", {"decode", base + "abc!"}, "not-base64url"},
        {"too short", {"decode", base + "Zm9vYmFy"}, "truncated"},
        {"tampered", {"decode", tampered}, "digest-mismatch"},
        {"truncated", {"decode", link.substr(0, link.size() - 4)}, "truncated"},
        {"another key", {"decode", "--key", "FEDCBA9876543210", link}, "wrong-key"},
    };
    for (const Case& c : cases) {
        const RunResult result = RunKblink(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        // The fault name is matched between the tool's prefix and a colon, so it has to be the
        // complete name at that place and not a word somewhere in the message.
        EXPECT_NE(result.err.find(std::string("kblink: ") + c.fault + ": "), std::string::npos)
            << c.name << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << c.name;
    }
}

// A stored record may carry any value under key 11; the link is valid and the
// rest of it reads.
TEST(KblinkDecode, ShowsAKey11ValueThatIsNotABlobAsTextAndDecodesTheRest) {
    const std::string link = MalformedBlobLink();

    const RunResult table = RunKblink({"decode", link});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // The value is shown as it was stored, and the reason for not reading it as a blob follows on
    // the same line.
    EXPECT_NE(table.out.find("11  error chain             ARoAAAAAAAA=  (not an error blob, shown as text: malformed-blob: "),
              std::string::npos)
        << table.out;
    // Key 18 is still listed, which shows that decoding went on past the value it could not read.
    EXPECT_NE(table.out.find("18  origin                  Log"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("error chain (key 11)"), std::string::npos) << table.out;

    // This variable hides the alias json for the rest of the test, which is why the type is
    // written in full below.
    const RunResult json = RunKblink({"decode", "--json", link});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    const auto blob = std::find_if(report["records"].begin(), report["records"].end(),
                                   [](const nlohmann::json& r) { return r["key"] == 11; });
    ASSERT_NE(blob, report["records"].end());
    EXPECT_EQ((*blob)["value"], "ARoAAAAAAAA=");
    EXPECT_FALSE(blob->contains("chain"));
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the note begins with this text.
    EXPECT_EQ((*blob)["note"].get<std::string>().rfind("not an error blob: malformed-blob: ", 0), 0u) << *blob;
}

TEST(KblinkDecode, ReadsALinkMadeForAnotherBaseUrlWhenTold) {
    const std::string link = Line(RunKblink({"link"}));
    // Only the address in front is exchanged; the part that holds the records stays the same. The
    // new base has a port and ends in a slash, as it must to join up with that part.
    const std::string moved = "https://other.example:8080/errorcode/" + link.substr(KbLink::BaseUrl.size());
    const RunResult result = RunKblink({"decode", "--base-url", "https://other.example:8080/errorcode/", moved});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("base URL  https://other.example:8080/errorcode/"), std::string::npos);
}

TEST(Kblink, RefusesRecordsItCannotReadWithOne) {
    const std::string notJson = KbLinkToolTest::ScratchPath("not.json");
    KbLinkToolTest::WriteFile(notJson, "{\"format\": ");
    const std::string badLog = KbLinkToolTest::ScratchPath("bad.log");
    // The byte E9 opens a three-byte sequence in UTF-8 and nothing follows it. With no byte-order
    // mark either, the log fits neither accepted encoding.
    KbLinkToolTest::WriteFile(badLog, "caf\xE9");
    const std::string record = KbLinkToolTest::ScratchPath("record.json");
    // This record is readable, so the run that uses it can fail only because of the log.
    KbLinkToolTest::WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1})");

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // A missing file is reported as an io fault, while unreadable content is named for what was
    // being read, a record or a log.
    const Case cases[] = {
        {{"from-raw", notJson}, "kblink: bad-record: not JSON: a syntax error at byte "},
        {{"from-raw", record, "--log", badLog}, "kblink: bad-log: "},
        {{"from-raw", KbLinkToolTest::ScratchPath("missing.json")}, "kblink: io: cannot open"},
        {{"link", "--input", notJson}, "kblink: bad-record"},
    };
    for (const Case& c : cases) {
        const RunResult result = RunKblink(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.args[0];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("exception"), std::string::npos) << "a library's own text: " << result.err;
    }
}

// Whatever the parser or the file system refuses ends as exit 1 with a message
// that names the member or the file, never as an abort.
TEST(Kblink, ReadingFaultsNameTheMemberOrTheFileAndExitWithOne) {
    // Writes the file and returns its path, so a case can hold its input and its expected message
    // side by side.
    const auto file = [](const char* name, const std::string& content) {
        const std::string path = KbLinkToolTest::ScratchPath(name);
        KbLinkToolTest::WriteFile(path, content);
        return path;
    };
    // A folder exists but has no content to read as a file, so the message is "cannot read" and
    // not the "cannot open" of a missing path.
    const std::string folder = KbLinkToolTest::ScratchPath("folder");
    std::filesystem::create_directories(folder);
    const std::string record = file("record.json", R"({"format": "kb_link-rawinfo", "version": 1})");

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Numbers such as 1e400 are correct JSON but beyond the range of a double, about 1.8e308, so
    // they fail while being read and not as syntax. The message gives the path of the member with
    // indexes from 0: the second parameter of the first error is chain.0.parameters.1.number.
    const Case cases[] = {
        {{"link", "--input", file("code.json", R"({"format": "kb_link-error", "version": 1, "chain": [{"code": 1e400}]})")},
         "kblink: bad-record: chain.0.code: "},
        {{"link", "--input", file("number.json", R"({"format": "kb_link-error", "version": 1,
            "chain": [{"code": 1, "parameters": [{"name": "a", "number": 1}, {"name": "b", "number": -1e400}]}]})")},
         "kblink: bad-record: chain.0.parameters.1.number: "},
        {{"from-raw", file("version.json", R"({"format": "kb_link-rawinfo", "version": 1e400})")},
         "kblink: bad-record: version: "},
        {{"from-raw", file("extra.json", R"({"format": "kb_link-rawinfo", "version": 1,
            "errors": [{"code": 1}, {"extra": 1E999}]})")},
         "kblink: bad-record: errors.1.extra: "},
        {{"from-raw", file("units.json", R"({"format": "kb_link-rawinfo", "version": 1, "log": {"units": [65, 9e9999]}})")},
         "kblink: bad-record: log.units.1: "},
        {{"from-raw", folder}, "kblink: io: cannot read " + folder + ": "},
        {{"from-raw", record, "--log", folder}, "kblink: io: cannot read " + folder + ": "},
        {{"link", "--input", folder}, "kblink: io: cannot read " + folder + ": "},
    };
    for (const Case& c : cases) {
        const RunResult result = RunKblink(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.message << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << c.message;
    }
}

TEST(KblinkCapture, ReplacesTheOutputFileWholeAndLeavesNothingElseBehind) {
    const std::string folder = KbLinkToolTest::ScratchPath("out");
    // Whatever an earlier run left is removed first, because the list of names is compared exactly
    // later on.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string record = folder + "/record.json";
    // The old content is not JSON, so parsing the file after the capture would fail if any of it
    // remained.
    KbLinkToolTest::WriteFile(record, "old content");
    // Sorted because a directory iterator gives its entries in no particular order.
    const auto files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };

    ASSERT_EQ(RunKblink({"capture", "--code", "7", "-o", record}).exitCode, 0);
    EXPECT_EQ(json::parse(KbLinkToolTest::ReadFile(record))["codes"], "0x00000007");
    // A temporary file left beside the record would appear in this list.
    EXPECT_EQ(files(), std::vector<std::string>{"record.json"});

    // A folder cannot be replaced by a file: the write fails after the new
    // content is complete, and neither the folder nor the new content stays.
    const std::string inner = folder + "/inner";
    // The subfolder is there to show that the target keeps its contents when the write fails.
    std::filesystem::create_directories(inner + "/kept");
    const RunResult failed = RunKblink({"capture", "--code", "8", "-o", inner});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("kblink: io: cannot write " + inner), std::string::npos) << failed.err;
    EXPECT_TRUE(std::filesystem::is_directory(inner + "/kept"));
    // The list covers the folder that holds the target, so new content left next to it would be
    // seen.
    EXPECT_EQ(files(), (std::vector<std::string>{"inner", "record.json"}));
}

TEST(Kblink, ExitsWithTwoOnUsageErrors) {
    // Some rows sit at a limit: 0x100000000 is one more than 32 bits can hold, a parameter without
    // a kind such as wide: is refused, and so is a version without a dot. An input file cannot be
    // combined with --code, and that is a usage error (2), not a failure to read x.json (1).
    const std::vector<std::vector<std::string>> usages = {
        {},
        {"frobnicate"},
        {"link", "--code", "zz"},
        {"link", "--code", "0x100000000"},
        {"link", "--param", "path=x"},
        {"link", "--product-version", "12"},
        {"link", "--input", "x.json", "--code", "5"},
        {"from-raw"},
        {"decode", "--key", "SHORT"},
        {"decode", "--bogus"},
    };
    for (const auto& args : usages) {
        const RunResult result = RunKblink(args);
        // The empty command line is one of the cases, and back() may not be called on an empty
        // vector.
        EXPECT_EQ(result.exitCode, 2) << (args.empty() ? "(none)" : args.back()) << ": " << result.err;
        EXPECT_EQ(result.err.rfind("kblink: ", 0), 0u) << result.err;
    }
}

// A slip of the hand is answered with the name meant, found among the
// commands, or among the options of the command typed (not of another one),
// and every message is the tool's own, never the parsing library's.
TEST(Kblink, NamesTheNearestCommandOrOptionForAMistypedOne) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the first line of standard error, whole
    };
    // A near miss gets one suggestion. An unknown command with nothing close gets the list of
    // commands, and an unknown option with nothing close gets no hint. For an option written with
    // an equals sign, only the part before the sign is named, as with --base-ulr.
    const Case cases[] = {
        {{"decod"}, "kblink: unknown command 'decod'; did you mean 'decode'?"},
        {{"lnk"}, "kblink: unknown command 'lnk'; did you mean 'link'?"},
        {{"mahcine"}, "kblink: unknown command 'mahcine'; did you mean 'machine'?"},
        {{"from_raw"}, "kblink: unknown command 'from_raw'; did you mean 'from-raw'?"},
        {{"frobnicate"}, std::string("kblink: unknown command 'frobnicate'; the commands are ") + KBLINK_TEST_COMMANDS},
        {{"x"}, std::string("kblink: unknown command 'x'; the commands are ") + KBLINK_TEST_COMMANDS},
        {{}, std::string("kblink: a command is required; the commands are ") + KBLINK_TEST_COMMANDS},
        {{"help", "captur"}, "kblink: unknown command 'captur'; did you mean 'capture'?"},
        {{"--vresion"}, "kblink: unknown option '--vresion'; did you mean '--version'?"},
        {{"decode", "--kye", "0123456789ABCDEF"}, "kblink: unknown option '--kye' for decode; did you mean '--key'?"},
        {{"decode", "--jsno"}, "kblink: unknown option '--jsno' for decode; did you mean '--json'?"},
        {{"decode", "--base-ulr=https://x/"}, "kblink: unknown option '--base-ulr' for decode; did you mean '--base-url'?"},
        {{"link", "--cod", "5"}, "kblink: unknown option '--cod' for link; did you mean '--code'?"},
        {{"link", "--prodcut-text", "x"}, "kblink: unknown option '--prodcut-text' for link; did you mean '--product-text'?"},
        {{"capture", "--ouput", "x"}, "kblink: unknown option '--ouput' for capture; did you mean '--output'?"},
        {{"from-raw", "--lgo", "x.log"}, "kblink: unknown option '--lgo' for from-raw; did you mean '--log'?"},
        {{"machine", "--kyes"}, "kblink: unknown option '--kyes' for machine"},  // --keys is decode's
        {{"capture", "-x"}, "kblink: unknown option '-x' for capture"},
        {{"machine", "extra"}, "kblink: unexpected argument 'extra' for machine"},
        {{"decode", "--key", "SHORT"}, "kblink: --key: a link key has 16 characters"},
        {{"link", "--code"}, "kblink: --code needs a value (CODE)"},
        {{"from-raw"}, "kblink: from-raw needs FILE: the stored record (- for stdin)"},
    };
    for (const Case& c : cases) {
        const std::string name = c.args.empty() ? "(none)" : c.args.front() + " " + c.args.back();
        const RunResult result = RunKblink(c.args);
        EXPECT_EQ(result.exitCode, 2) << name;
        // The whole first line is compared, so text added to the end of a message fails as well.
        // The hint to run help is looked for separately, anywhere in the error output.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.message) << name;
        EXPECT_NE(result.err.find("Run 'kblink help"), std::string::npos) << name << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << name;
    }
}

// A capture keeps codes and companion values only; texts given for it would be
// lost without a word.
TEST(KblinkCapture, RefusesTheTextsItWouldDropAndWarnsOfThemInAFile) {
    // In each row the refused option is the last but one argument, which is how the expected
    // message finds its name: of "capture", "--extra-text", "trial" it takes index 1.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"capture", "--code", "1", "--text", "x"},
             {"capture", "--code", "1", "--param", "narrow:a=b"},
             {"capture", "--extra-text", "trial"},
         }) {
        const RunResult result = RunKblink(args);
        EXPECT_EQ(result.exitCode, 2) << args[3];
        EXPECT_NE(result.err.find("kblink: capture: " + args[args.size() - 2] + " is refused"), std::string::npos)
            << result.err;
        EXPECT_TRUE(result.out.empty());
    }
    const RunResult help = RunKblink({"capture", "--help"});
    EXPECT_NE(help.out.find("capture refuses --text, --param and --extra-text"), std::string::npos) << help.out;
    // The help states the refusal and also leaves the option out of its list, so it does not offer
    // what the command rejects.
    EXPECT_EQ(help.out.find("--text TEXT"), std::string::npos) << help.out;

    const std::string input = KbLinkToolTest::ScratchPath("error.json");
    KbLinkToolTest::WriteFile(input, R"({"format": "kb_link-error", "version": 1,
        "chain": [{"code": 5, "text": "Disk is full"}]})");
    // A text in a file gives only a warning, and the code is still captured. On the command line
    // the same text stops the run with exit code 2.
    const RunResult fromFile = RunKblink({"capture", "--input", input});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_NE(fromFile.err.find("kblink: warning: the input's descriptions, parameters and extra text are not captured"),
              std::string::npos)
        << fromFile.err;
    EXPECT_EQ(json::parse(fromFile.out)["codes"], "0x00000005");
}

TEST(KblinkFromRaw, WarnsOfEachProductOptionTheRecordOverrides) {
    const std::string record = KbLinkToolTest::ScratchPath("record.json");
    // An empty value still counts as held: key 5 blocks --product-text although the link then
    // carries no key 5 at all. Key 9 is not in the record, so --build is used.
    KbLinkToolTest::WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1, "fields": {"5": "", "8": "1.2"}})");
    const RunResult result = RunKblink({"from-raw", record, "--product-text", "New", "--product-version", "3.4",
                                        "--build", "77"});
    const auto records = KbLinkTest::RecordsOf(Line(result));
    EXPECT_EQ(FindRecord(records, 5), nullptr);
    EXPECT_EQ(FindRecord(records, 8)->value, "1.2");
    EXPECT_EQ(FindRecord(records, 9)->value, "77");
    // Standard error is compared whole, so there is no warning for --build. The warnings come with
    // the version first, although the text was given first on the command line.
    EXPECT_EQ(result.err,
              "kblink: warning: --product-version is not used: the record holds the product version (key 8) already\n"
              "kblink: warning: --product-text is not used: the record holds the product text (key 5) already\n");
    EXPECT_NE(RunKblink({"from-raw", "--help"}).out.find("a key the record holds wins"), std::string::npos);
}

// The same log written by different programs: UTF-8 with and without a
// byte-order mark, UTF-16 in either byte order with one.
TEST(KblinkFromRaw, ReadsLogsInUtf8AndInUtf16WithAByteOrderMark) {
    const std::string record = KbLinkToolTest::ScratchPath("record.json");
    KbLinkToolTest::WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1})");
    // The last character lies beyond U+FFFF and takes two UTF-16 units, so the reader has to
    // handle surrogate pairs as well as single units.
    const std::u16string expected = u"copy failed\r\nD:\\data \u20AC \U0001F600\n";
    // Writes the mark and then every unit in the chosen byte order. The euro sign, U+20AC, becomes
    // AC 20 in little-endian and 20 AC in big-endian order.
    const auto utf16 = [&](bool little) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t unit : expected) {
            const char low = static_cast<char>(unit & 0xFF);
            const char high = static_cast<char>(unit >> 8);
            // The braces make a string of these two characters. With parentheses the first would
            // be taken as a repeat count.
            bytes += little ? std::string{low, high} : std::string{high, low};
        }
        return bytes;
    };
    const std::string utf8 = "copy failed\r\nD:\\data \xE2\x82\xAC \xF0\x9F\x98\x80\n";

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-8", utf8},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8},
        {"UTF-16LE", utf16(true)},
        {"UTF-16BE", utf16(false)},
    };
    for (const Case& c : cases) {
        const std::string log = KbLinkToolTest::ScratchPath("log.txt");
        KbLinkToolTest::WriteFile(log, c.bytes);
        const RunResult result = RunKblink({"from-raw", record, "--log", log});
        const auto records = KbLinkTest::RecordsOf(Line(result));
        ASSERT_NE(FindRecord(records, 19), nullptr) << c.name;
        EXPECT_EQ(KbLinkDecoder::DecodeLogText(FindRecord(records, 19)->value), expected) << c.name;
    }

    // The first log is not valid UTF-8 and has no mark. The second has a little-endian mark
    // followed by an odd number of bytes, so its last unit is incomplete.
    for (const std::string& bytes : {std::string("caf\xE9"), std::string("\xFF\xFEh\x00i")}) {
        const std::string log = KbLinkToolTest::ScratchPath("bad.txt");
        KbLinkToolTest::WriteFile(log, bytes);
        const RunResult result = RunKblink({"from-raw", record, "--log", log});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("kblink: bad-log: " + log + ": "), std::string::npos) << result.err;
    }
}

TEST(KblinkFromRaw, WarnsWhenTheLinkIsLongerThan8KiB) {
    const std::string record = KbLinkToolTest::ScratchPath("record.json");
    KbLinkToolTest::WriteFile(record, R"({"format": "kb_link-rawinfo", "version": 1})");
    const std::string log = KbLinkToolTest::ScratchPath("log.txt");
    // The encodings make the link several times longer than the text's 3000 characters, enough to
    // pass 8 KiB, which is 8192 bytes. The size check below confirms this before the warning is
    // looked for.
    KbLinkToolTest::WriteFile(log, std::string(3000, 'x'));

    const RunResult longLink = RunKblink({"from-raw", record, "--log", log});
    const std::string link = Line(longLink);
    EXPECT_GT(link.size(), 8192u);
    // The length in the warning is that of the link alone, since Line has cut off the newline.
    EXPECT_NE(longLink.err.find("kblink: warning: the link is " + std::to_string(link.size()) + " bytes long"),
              std::string::npos)
        << longLink.err;

    // The same record without the log stays quiet, which ties the warning to the length. Standard
    // error must be empty, so no other warning may appear either.
    const RunResult shortLink = RunKblink({"from-raw", record});
    EXPECT_EQ(shortLink.exitCode, 0);
    EXPECT_TRUE(shortLink.err.empty()) << shortLink.err;
    const RunResult shortError = RunKblink(Args({{"link"}, kSampleError}));
    EXPECT_EQ(shortError.exitCode, 0);
    EXPECT_TRUE(shortError.err.empty()) << shortError.err;
}

TEST(Kblink, HasHelpOnEveryCommand) {
    for (const char* command : {"link", "capture", "from-raw", "decode", "machine"}) {
        const RunResult result = RunKblink({command, "--help"});
        EXPECT_EQ(result.exitCode, 0) << command;
        // Help that was asked for goes to standard output with exit code 0, unlike the hint after
        // a usage error, which goes to standard error with 2.
        EXPECT_NE(result.out.find(std::string("Usage: kblink ") + command), std::string::npos) << result.out;
    }
    EXPECT_EQ(RunKblink({"--help"}).exitCode, 0);
}

// The tool's own version, then the one of the library it loaded.
TEST(Kblink, PrintsTheProjectVersion) {
    const std::string project = KBLINK_TEST_PROJECT_VERSION;
    const RunResult result = RunKblink({"--version"});
    EXPECT_EQ(Line(result), "kblink " + project);
    // The newline in front requires the library's version to start a line of its own after the
    // first. Both versions are expected to be equal, so a library from another build would fail
    // here.
    EXPECT_NE(result.out.find("\nlibrary kb_link " + project), std::string::npos) << result.out;
}

}  // namespace
