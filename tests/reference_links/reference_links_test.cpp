// The reference links: each was made by the library from its recorded input
// and is kept with the report the decoder gives for it. The library must still
// make each link byte for byte, and `kblink decode --json` must still give each
// report, so that a reader written elsewhere can be checked against the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "error_chain.h"
#include "error_input.h"
#include "kb_link_decoder.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"
#include "raw_info_json.h"
#include "support/link_fixtures.h"
#include "text_json.h"
#include "token/settings.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using KbLinkRecord::Json;

// The settings every reference link was made with (the development values).
constexpr const char* kReferenceBaseUrl = "https://kb.example.com/errorcode/";
// Used in two ways that must agree: as the bytes BuiltWithReferenceSettings compares with the
// library's own key, and as the key text given to the tool and the decoder.
constexpr const char* kReferenceKey = "0123456789ABCDEF";

fs::path Folder() { return fs::path(KB_LINK_REFERENCE_DIR); }

// Binary mode keeps line ends as they are stored. A file that cannot be opened gives an empty
// string, so callers have to tell that apart themselves: the link text is asserted non-empty, and
// parsing an empty text as JSON throws.
std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A case exists because its input file does: "long-query.input.json" gives "long-query". This runs
// while the parameterised tests are being set up, before any test body.
std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    const std::string suffix = ".input.json";
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder())) {
        const std::string file = entry.path().filename().string();
        // The strict size check comes first because the subtraction after it is unsigned and would
        // wrap for a shorter name. It also keeps a file named just ".input.json" from becoming a
        // case without a name.
        if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(file.substr(0, file.size() - suffix.size()));
        }
    }
    // Directory order is unspecified. Sorting fixes the order of the tests and lets the list be
    // compared with a literal one.
    std::sort(names.begin(), names.end());
    return names;
}

// The key is compared by length, not up to a zero byte, so a key of another size or one that holds
// zeros is still told apart.
bool BuiltWithReferenceSettings() {
    return KbLink::BaseUrl == kReferenceBaseUrl &&
           std::string(reinterpret_cast<const char*>(KbLink::LinkKey), KbLink::LinkKeySize) == kReferenceKey;
}

// MakeLink fills error or record, whichever the input's operation uses, and leaves the other as
// constructed.
struct Made {
    std::string link;
    KbLinkRecord::ErrorInput error;  // for GetLinkByError
    KbLink::RawInfo record;          // for GetLinkByRawInfo, as it was given
};

// The recorded machine map is a bare set of fields. Wrapping it in a complete raw info document
// lets the ordinary reader parse it, so it follows the same rules as a record.
KbLink::FieldMap MachineOf(const Json& input) {
    return KbLinkRecord::ReadRawInfo(
               Json{{"format", KbLinkRecord::RawInfoFormatName}, {"version", 1u}, {"fields", input.at("machine")}}
                   .dump())
        .fields;
}

// The link the library makes from the recorded input, with its machine map.
Made MakeLink(const Json& input) {
    Made made;
    const KbLink::FieldMap machine = MachineOf(input);
    if (input.at("operation") == "GetLinkByError") {
        made.error = KbLinkRecord::ErrorInputFromJson(input.at("error"));
        KbLink::BuildLinkByError(KbLinkTool::BuildErrorChain(made.error.chain), made.link, made.error.product,
                                 machine, KbLinkTest::TestModulePath);
    } else {
        made.record = KbLinkRecord::ReadRawInfo(input.at("record").dump());
        // The product is read the same way, through an error input document that has no chain.
        const KbLink::ProductProperty product =
            KbLinkRecord::ErrorInputFromJson(
                Json{{"format", KbLinkRecord::ErrorInputFormatName}, {"version", 1u}, {"product", input.at("product")}})
                .product;
        // The library gets a copy, so made.record stays as recorded whatever the call does to its
        // argument.
        KbLink::RawInfo info = made.record;
        KbLink::BuildLinkByRawInfo(info, made.link, product, machine);
    }
    return made;
}

// Takes off every trailing CR and LF, so "abc\r\n" and "abc\n" both give "abc". Stored links end
// with a line break that is not part of the link.
std::string WithoutFinalLineBreak(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// A new case gets its link and report written once, when asked; an existing
// file is never replaced.
void WriteIfAbsent(const fs::path& path, const std::string& text) {
    // The variable only has to be set; its value is not looked at.
    if (std::getenv("KB_LINK_WRITE_NEW_REFERENCE_LINKS") != nullptr && !fs::exists(path)) {
        std::ofstream(path, std::ios::binary) << text;
    }
}

// EXPECT is used because a fatal assertion cannot stand in a function that returns a value. A
// failed run therefore still returns its output, and the caller goes on with it.
std::string DecodedJson(const std::string& link) {
    const KbLinkToolTest::RunResult result =
        KbLinkToolTest::RunKblink({"decode", "--json", "--base-url", kReferenceBaseUrl, "--key", kReferenceKey}, link);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// The parameter is a case name, and a case's files differ only in the suffix added to it.
class ReferenceLink : public testing::TestWithParam<std::string> {
protected:
    fs::path File(const char* suffix) const { return Folder() / (GetParam() + suffix); }
    Json Input() const { return Json::parse(ReadText(File(".input.json"))); }
};

TEST_P(ReferenceLink, TheLibraryStillMakesIt) {
    // Only this test depends on the settings built into the library. The other two pass the
    // reference values explicitly and run in any build.
    if (!BuiltWithReferenceSettings()) {
        GTEST_SKIP() << "this build has its own base URL or key; the reference links use the development values";
    }
    const Made made = MakeLink(Input());
    // Has to come before the existence check: a new case has no link file until this line writes
    // one, and without the variable the check fails.
    WriteIfAbsent(File(".link"), made.link + "\n");
    ASSERT_TRUE(fs::exists(File(".link"))) << GetParam();
    EXPECT_EQ(made.link, WithoutFinalLineBreak(ReadText(File(".link"))));
}

TEST_P(ReferenceLink, KblinkDecodesItToItsReport) {
    const std::string link = WithoutFinalLineBreak(ReadText(File(".link")));
    ASSERT_FALSE(link.empty()) << GetParam();
    const std::string decoded = DecodedJson(link);
    WriteIfAbsent(File(".json"), decoded);
    ASSERT_TRUE(fs::exists(File(".json"))) << GetParam();
    // Comparing parsed values leaves out differences in white space.
    EXPECT_EQ(Json::parse(decoded), Json::parse(ReadText(File(".json"))));
}

// The report is checked against the recorded input itself, so that a wrong
// report cannot have been recorded unnoticed.
TEST_P(ReferenceLink, TheDecoderReadsBackTheRecordedInput) {
    const Json input = Input();
    const KbLinkDecoder::LinkReport report = KbLinkDecoder::ReadLink(
        WithoutFinalLineBreak(ReadText(File(".link"))), {kReferenceBaseUrl, {{"reference", kReferenceKey}}, true});
    EXPECT_EQ(report.baseUrl, kReferenceBaseUrl);
    if (input.at("operation") == "GetLinkByError") {
        const KbLinkRecord::ErrorInput error = KbLinkRecord::ErrorInputFromJson(input.at("error"));
        const std::vector<KbLinkDecoder::BlobRecord>* chain = report.Chain();
        // A missing chain is right only when the recorded chain is empty. The assertion stops on a
        // mismatch, so the early return below covers just the matching empty case.
        ASSERT_EQ(chain != nullptr, !error.chain.empty());
        if (chain == nullptr) {
            return;
        }
        // The sizes must agree before the loop, which indexes both lists with one counter.
        ASSERT_EQ(chain->size(), error.chain.size());
        for (std::size_t i = 0; i < chain->size(); ++i) {
            EXPECT_EQ((*chain)[i].code, error.chain[i].code) << i;
            EXPECT_EQ((*chain)[i].extra, error.chain[i].extra) << i;
            ASSERT_EQ((*chain)[i].params.size(), error.chain[i].parameters.size()) << i;
            for (std::size_t p = 0; p < (*chain)[i].params.size(); ++p) {
                EXPECT_EQ((*chain)[i].params[p].name, error.chain[i].parameters[p].name) << i << ", " << p;
            }
        }
    } else {
        const KbLink::RawInfo record = KbLinkRecord::ReadRawInfo(input.at("record").dump());
        ASSERT_NE(report.Log(), nullptr);
        EXPECT_EQ(*report.Log(), record.log);
        // The fields come first; a key 19 of the record's own is followed by the log's.
        std::set<std::uint32_t> seen;
        for (const KbLinkDecoder::ReportRecord& entry : report.records) {
            // The order of the two conditions matters: keys the record does not have, such as
            // those of the machine map, never enter seen. The insertion succeeds once per key, so
            // a second entry with key 19 is not compared with the record's value.
            if (record.fields.count(entry.record.key) != 0 && seen.insert(entry.record.key).second) {
                EXPECT_EQ(entry.record.value, record.fields.at(entry.record.key)) << entry.record.key;
            }
        }
        // As seen holds only keys of the record, equal sizes mean that no field was left out of
        // the report.
        EXPECT_EQ(seen.size(), record.fields.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Folder, ReferenceLink, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "long-query" becomes "long_query". Two cases that differ only in
                             // those two characters would clash.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Cases are found by listing the folder, so a lost input file would merely run fewer tests. This
// list turns that into a failure, and a new case has to be added here in sorted order.
TEST(ReferenceLinks, CoverTheCasesTheFolderPromises) {
    EXPECT_EQ(CaseNames(), (std::vector<std::string>{"empty-chain", "every-parameter-kind", "long-query",
                                                     "non-utf8-narrow", "record-like-texts", "record-own-keys",
                                                     "replayed-record-with-log", "typical-chain",
                                                     "unpaired-surrogates", "worked-example"}));
}

}  // namespace
