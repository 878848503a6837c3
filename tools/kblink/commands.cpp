#include "commands.h"

#include "common/error.h"
#include "error_chain.h"
#include "field_names.h"
#include "format_error.h"
#include "link_report.h"
#include "raw_info_json.h"
#include "tool_io.h"
#include "unicode_text.h"

namespace KbLinkTool {
namespace {

// Text editors on Windows often start a UTF-8 file with a byte-order mark; it
// is not part of the log.
std::string_view WithoutByteOrderMark(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

std::u16string ReadLogFile(const std::string& path) {
    const std::string bytes = ReadInput(path);
    std::optional<std::u16string> units = KbLinkRecord::Utf8ToUtf16(WithoutByteOrderMark(bytes));
    if (!units) {
        throw KbLinkRecord::FormatError(path + ": a log file is UTF-8 text");
    }
    return *units;
}

}  // namespace

std::string LinkCommand(const KbLinkRecord::ErrorInput& input) {
    const Common::Error error = BuildErrorChain(input.chain);
    std::string link;
    KbLink::GetLinkByError(error, link, input.product);
    return link + "\n";
}

std::string CaptureCommand(const KbLinkRecord::ErrorInput& input) {
    const Common::Error error = BuildErrorChain(input.chain);
    KbLink::RawInfo info;
    KbLink::GetRawInfoByError(error, info, input.product);
    return KbLinkRecord::WriteRawInfo(info);
}

std::string FromRawCommand(const FromRawOptions& options) {
    KbLink::RawInfo info = KbLinkRecord::ReadRawInfo(ReadInput(options.recordPath));
    if (!options.logPath.empty()) {
        info.log = ReadLogFile(options.logPath);
    }
    std::string link;
    KbLink::GetLinkByRawInfo(info, link, options.product);
    return link + "\n";
}

std::string DecodeCommand(const DecodeOptions& options) {
    const std::string text = options.link.empty() || options.link == "-" ? ReadInput("-") : options.link;
    const LinkReport report = ReadLink(TrimSpace(text), options.baseUrl, options.key);
    return options.json ? ReportJson(report).dump(2) + "\n" : ReportTable(report);
}

std::string MachineCommand(bool json) {
    // A capture without an error holds the machine facts and the product's
    // keys; the tool stays a plain host of the library and drops the latter.
    KbLink::RawInfo info;
    KbLink::GetRawInfoByError(Common::SuccessError, info, KbLink::ProductProperty{});
    KbLink::FieldMap machine;
    for (const auto& [key, value] : info.fields) {
        if (!IsProductKey(key)) {
            machine.emplace(key, value);
        }
    }
    return json ? FieldsJson(machine).dump(2) + "\n" : FieldsTable(machine);
}

}  // namespace KbLinkTool
