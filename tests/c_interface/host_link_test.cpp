// What the C host (c_host.c) made through the shared library, against the C++
// operations in this process for the same input. The two processes share the
// machine but not the run, so a link made from the live chain differs only in
// key 14 and in the library file named by the blob; links made from a stored
// record, which carries its own key 14, are the same byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "c_chains.h"
#include "kb_link_decoder.h"
#include "kb_link.h"
#include "fields/field_keys.h"
#include "raw_info_json.h"
#include "support/link_reading.h"

namespace {

// Written by the c_interface_c_host test in the working folder.
std::string HostOutput(const std::string& name) {
    const std::string path = "c_host_" + name;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path << " is missing: the c_interface_c_host test writes it";
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const KbLinkCTest::CChain& HostChain() { return KbLinkCTest::Chains().at(2); }
KbLink::ProductProperty HostProduct() { return KbLinkCTest::ToCxxProduct(KbLinkCTest::FullProduct()); }
const std::u16string kHostLog(u"line 1\nline 2\0!", 15);

// The blob's records with the value of the library's own "$module" parameter
// taken out and returned.
std::string TakeModule(std::vector<KbLinkDecoder::BlobRecord>& records) {
    std::string module;
    for (KbLinkDecoder::BlobParam& param : records.at(0).params) {
        if (param.name == "$module") {
            module = param.text;
            param.text.clear();
        }
    }
    return module;
}

TEST(CHostLinks, LinkByErrorCarriesWhatTheOperationSends) {
    std::string expected;
    KbLink::GetLinkByError(KbLinkCTest::ToCxxError(HostChain()), expected, HostProduct());
    std::vector<KbLinkDecoder::QueryRecord> cxx = KbLinkTest::RecordsOf(expected);
    std::vector<KbLinkDecoder::QueryRecord> c = KbLinkTest::RecordsOf(HostOutput("link_by_error.txt"));

    ASSERT_EQ(KbLinkTest::KeysOf(HostOutput("link_by_error.txt")), KbLinkTest::KeysOf(expected));
    for (std::size_t i = 0; i < c.size(); ++i) {
        SCOPED_TRACE("key " + std::to_string(c[i].key));
        if (c[i].key == KbLink::KeyInstanceId) {
            EXPECT_EQ(c[i].value.size(), cxx[i].value.size());
            EXPECT_NE(c[i].value, cxx[i].value) << "each process has its own run";
        } else if (c[i].key == KbLink::KeyErrorBlob) {
            auto cBlob = KbLinkDecoder::DecodeErrorBlob(c[i].value);
            auto cxxBlob = KbLinkDecoder::DecodeErrorBlob(cxx[i].value);
            const std::string module = TakeModule(cBlob);
            TakeModule(cxxBlob);
            EXPECT_EQ(cBlob, cxxBlob);
            EXPECT_NE(module.find("kb_link_c"), std::string::npos) << "the blob names " << module;
        } else {
            EXPECT_EQ(c[i].value, cxx[i].value);
        }
    }
}

TEST(CHostLinks, CapturedRecordIsTheOperationsRecord) {
    KbLink::RawInfo expected;
    KbLink::GetRawInfoByError(KbLinkCTest::ToCxxError(HostChain()), expected, HostProduct());
    KbLink::RawInfo captured = KbLinkRecord::ReadRawInfo(HostOutput("captured.json"));

    EXPECT_NE(captured.fields.at(KbLink::KeyInstanceId), expected.fields.at(KbLink::KeyInstanceId));
    captured.fields.erase(KbLink::KeyInstanceId);
    expected.fields.erase(KbLink::KeyInstanceId);
    EXPECT_EQ(captured.fields, expected.fields);
    EXPECT_EQ(captured.codes, expected.codes);
    ASSERT_EQ(captured.errors.size(), expected.errors.size());
    for (std::size_t i = 0; i < captured.errors.size(); ++i) {
        EXPECT_EQ(captured.errors[i].code, expected.errors[i].code);
        EXPECT_EQ(captured.errors[i].extra, expected.errors[i].extra);
    }
    EXPECT_EQ(KbLinkRecord::WriteRawInfo(KbLinkRecord::ReadRawInfo(HostOutput("captured.json"))),
              HostOutput("captured.json"))
        << "the C host saves what the record writer writes";
}

// What `kblink from-raw --log` does with the host's saved record.
TEST(CHostLinks, SavedRecordReplaysToTheHostsLink) {
    KbLink::RawInfo info = KbLinkRecord::ReadRawInfo(HostOutput("captured.json"));
    info.log = kHostLog;
    std::string expected;
    KbLink::GetLinkByRawInfo(info, expected, HostProduct());
    EXPECT_EQ(HostOutput("link_by_captured.txt"), expected);
}

TEST(CHostLinks, StoredRecordGivesTheOperationsLink) {
    std::ifstream file(KB_LINK_C_STORED_RECORD, std::ios::binary);
    KbLink::RawInfo info =
        KbLinkRecord::ReadRawInfo(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    info.log = kHostLog;
    std::string expected;
    KbLink::GetLinkByRawInfo(info, expected, HostProduct());
    EXPECT_EQ(HostOutput("link_by_stored.txt"), expected);
    EXPECT_EQ(KbLinkDecoder::DecodeLogText(KbLinkTest::RecordsOf(expected).back().value), kHostLog);
}

}  // namespace
