// The service's view of a link, as `kblink decode` shows it: every record in
// order, with the error blob and the log text decoded.
#ifndef KB_LINK_TOOLS_KBLINK_LINK_REPORT_H
#define KB_LINK_TOOLS_KBLINK_LINK_REPORT_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_blob_decoder.h"
#include "kb_link.h"
#include "link_decoder.h"
#include "text_json.h"

namespace KbLinkTool {

struct ReportRecord {
    KbLinkDecoder::QueryRecord record;
    std::optional<std::vector<KbLinkDecoder::BlobRecord>> chain;  // key 11
    // Why a key-11 value is not an error blob: a stored record may carry any
    // value under that key, and the rest of the link still reads.
    std::optional<std::string> notBlob;
    std::optional<std::u16string> log;                            // key 19
};

struct LinkReport {
    std::string baseUrl;
    std::vector<ReportRecord> records;
};

// Decodes the link and each key-11 and key-19 value in it. Throws
// KbLinkDecoder::DecodeError.
LinkReport ReadLink(std::string_view link, std::string_view baseUrl, std::string_view key);

// A readable table for people. Texts are shown as UTF-8 with control
// characters and bytes that are not UTF-8 written as \xNN and lone surrogate
// halves as \uNNNN; the JSON form is the lossless one.
std::string ReportTable(const LinkReport& report);
KbLinkRecord::Json ReportJson(const LinkReport& report);

// The same two forms for a field map, for `kblink machine`.
std::string FieldsTable(const KbLink::FieldMap& fields);
KbLinkRecord::Json FieldsJson(const KbLink::FieldMap& fields);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_LINK_REPORT_H
