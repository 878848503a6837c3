// The service's view of a link, as `kblink decode` shows it: every record in
// order, with the error blob and the log text decoded.
#ifndef KB_LINK_TOOLS_KBLINK_LINK_REPORT_H
#define KB_LINK_TOOLS_KBLINK_LINK_REPORT_H

#include <string>
#include <string_view>
#include <vector>

#include "kb_link.h"
#include "kb_link_decoder.h"
#include "text_json.h"

namespace KbLinkTool {

struct ReportStyle {
    unsigned codePage = 0;   // narrow text that is not UTF-8 is read in this code page; 0 for none
    bool keyLabel = false;   // name the key that opened the link
};

// A readable table for people: the keys in words, the bitness and the
// language labelled. Texts are shown as UTF-8 with control characters and
// bytes that are not UTF-8 (unless a code page reads them) written as \xNN
// and lone surrogate halves as \uNNNN; the JSON form is the lossless one.
std::string ReportTable(const KbLinkDecoder::LinkReport& report, const ReportStyle& style);
KbLinkRecord::Json ReportJson(const KbLinkDecoder::LinkReport& report, const ReportStyle& style);

// Appends ReportJson(report, style).dump() and a line break to `out`, the same
// bytes written without building the JSON tree: the line of a batch.
void AppendReportJsonLine(const KbLinkDecoder::LinkReport& report, const ReportStyle& style, std::string& out);

// The table's text forms, for other views of a report: narrow text (record
// values, parameter names, narrow parameters), a wide text of the error blob
// (descriptions, wide parameters), UTF-16 units (the log), a parameter's value
// and kind.
std::string NarrowText(std::string_view bytes, const ReportStyle& style);
std::string BlobWideText(std::string_view bytes);
std::string UnitsText(std::u16string_view units);
std::string ParameterValueText(const KbLinkDecoder::BlobParam& param, const ReportStyle& style);
const char* ParameterKindName(char tag);

// The lines of a log as the views show them, one a line: the log split at each
// LF, the CR before an LF taken as part of the break. A break at the very end
// starts no line of its own; a lone CR is text.
std::vector<std::u16string_view> LogLines(std::u16string_view log);

// A record's value as the table's record line shows it: labelled where the key
// has labels, else as narrow text; the error chain and the log named, with the
// records or units shown below them.
std::string RecordValueText(const KbLinkDecoder::ReportRecord& entry, const ReportStyle& style);

// The same two forms for a field map, for `kblink machine`.
std::string FieldsTable(const KbLink::FieldMap& fields);
KbLinkRecord::Json FieldsJson(const KbLink::FieldMap& fields);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_LINK_REPORT_H
