// The batch's report line against the JSON tree's compact dump of the same
// report: byte for byte, over reports that take every form the report has
// (texts that are not UTF-8, lone surrogates, characters JSON escapes, notes,
// the key label).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kb_link_decoder.h"
#include "link_report.h"
#include "support/report_records.h"

namespace {

using KbLinkDecoder::BlobParam;
using KbLinkDecoder::BlobRecord;
using KbLinkDecoder::LinkReport;
using KbLinkDecoder::ReportRecord;

using KbLinkTest::Field;

LinkReport Report(std::vector<ReportRecord> records) {
    LinkReport report;
    report.baseUrl = "https://kb.example.com/errorcode/";
    report.keyLabel = "production";
    report.records = std::move(records);
    return report;
}

// Every byte below 0x20, the two JSON escapes and bytes around them, long
// enough to be read eight at a time.
std::string EveryEscape() {
    std::string text = "plain text before the escapes: ";
    for (int c = 0; c < 0x20; ++c) {
        text += static_cast<char>(c);
        text += "abcdefgh";
    }
    text += "\"quoted\" and back\\slash, \x7F, caf\xC3\xA9, \xE2\x82\xAC and the end";
    return text;
}

std::vector<LinkReport> Reports() {
    std::vector<LinkReport> reports;
    reports.push_back(Report({}));
    reports.push_back(Report({Field(1, "Windows"), Field(2, "64"), Field(4, "0x0407"), Field(5, EveryEscape()),
                              Field(6, "\xFF\xFE not UTF-8"), Field(12, ""), Field(4000, "an application's own")}));

    ReportRecord chain = Field(11, "AQ4A");
    chain.chain = std::vector<BlobRecord>{
        {0x8007000E, 0xFEDCBA9876543210u, "The project could not be opened.",
         {{"$module", 'W', "C:\\Program Files\\kb_link.dll", 0},
          {"path", 'W', "D:\\d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC", 0},
          {"lone", 'W', "x\xED\xA0\x80y", 0},
          {"not unit-wise", 'W', "\xF0\x9F\x98\x80", 0},
          {"narrow", 'A', "\xFF raw", 0},
          {"escaped", 'A', EveryEscape(), 0},
          {"count", 'N', "", -4096},
          {"most", 'N', "", INT64_MIN}}},
        {5, 0, "", {}}};
    ReportRecord log = Field(19, "bABvAGcA");
    log.log = std::u16string(u"line 1\r\nline \"2\"\t\u00e9");
    ReportRecord loneLog = Field(19, "AAA");
    loneLog.log = std::u16string{u'a', static_cast<char16_t>(0xDC00), u'b'};
    ReportRecord notBlob = Field(11, "kept");
    notBlob.notBlob = "malformed-blob: error blob: ends inside a record code";
    ReportRecord notLog = Field(19, "odd");
    notLog.notLog = "malformed-value: the log value is not base64url of UTF-16LE units";
    reports.push_back(Report({Field(1, "Windows"), chain, Field(8, "12.5"), log}));
    reports.push_back(Report({loneLog, notBlob, notLog}));
    LinkReport bare = Report({Field(15, "0x00000005+0x00000002")});
    bare.baseUrl.clear();
    reports.push_back(bare);
    // Text whose every byte is written at its longest, six bytes, in values
    // long enough that the line is written past the room it started with.
    reports.push_back(Report({Field(5, std::string(5000, '\x01')), Field(6, std::string(3000, '"')),
                              Field(4000, std::string(70000, 'v'))}));
    return reports;
}

TEST(ReportJsonLine, IsTheTreesCompactDump) {
    const std::vector<LinkReport> reports = Reports();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        for (const bool keyLabel : {false, true}) {
            SCOPED_TRACE("report " + std::to_string(i) + (keyLabel ? ", with the key label" : ""));
            const KbLinkTool::ReportStyle style{0, keyLabel};
            std::string line = "before ";
            KbLinkTool::AppendReportJsonLine(reports[i], style, line);
            EXPECT_EQ(line, "before " + KbLinkTool::ReportJson(reports[i], style).dump() + "\n");
        }
    }
}

// Most values are plain printable ASCII, which the line writes as it is after
// a check of sixteen bytes at a time: every byte value, placed inside and
// after such a group, in a narrow value, a description and a wide parameter,
// must come out as the tree writes it.
TEST(ReportJsonLine, EveryByteInsideAndAfterAPlainRunIsTheTreesCompactDump) {
    const KbLinkTool::ReportStyle style{0, false};
    for (int byte = 0; byte < 256; ++byte) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{15}, std::size_t{17}, std::size_t{39}}) {
            std::string text(40, 'v');
            text[at] = static_cast<char>(byte);
            ReportRecord chain = Field(11, "AQ4A");
            chain.chain = std::vector<BlobRecord>{{5, 0, text, {{"p", 'W', text, 0}, {"q", 'A', text, 0}}}};
            const LinkReport report = Report({Field(5, text), chain});
            std::string line;
            KbLinkTool::AppendReportJsonLine(report, style, line);
            ASSERT_EQ(line, KbLinkTool::ReportJson(report, style).dump() + "\n") << "byte " << byte << " at " << at;
        }
    }
}

}  // namespace
