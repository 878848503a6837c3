// Records of a decoded report built by hand, for tests of what reads reports.
#ifndef KB_LINK_TESTS_SUPPORT_REPORT_RECORDS_H
#define KB_LINK_TESTS_SUPPORT_REPORT_RECORDS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kb_link_decoder.h"

namespace KbLinkTest {

// A record whose value the report keeps as text.
inline KbLinkDecoder::ReportRecord Field(std::uint32_t key, std::string value) {
    KbLinkDecoder::ReportRecord field;
    field.record = {key, std::move(value)};
    return field;
}

// A key-11 record read as this error chain.
inline KbLinkDecoder::ReportRecord Chain(std::vector<KbLinkDecoder::BlobRecord> chain) {
    KbLinkDecoder::ReportRecord field;
    field.record = {KbLinkDecoder::KeyErrorBlob, "(blob)"};
    field.chain = std::move(chain);
    return field;
}

}  // namespace KbLinkTest

#endif  // KB_LINK_TESTS_SUPPORT_REPORT_RECORDS_H
