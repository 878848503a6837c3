#include "commands.h"

#include <algorithm>
#include <cstdlib>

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

// The keys to try, in order: a key file, else a key on the command line, else
// the environment's, else this build's.
std::vector<KbLinkDecoder::LinkKey> DecodeKeys(const DecodeOptions& options) {
    if (!options.keysPath.empty()) {
        try {
            return KbLinkDecoder::ParseKeyFile(ReadInput(options.keysPath));
        } catch (const KbLinkDecoder::KeyFileError& error) {
            throw KbLinkDecoder::KeyFileError(options.keysPath + ": " + error.what());
        }
    }
    if (!options.key.empty()) {
        return {{"--key", options.key}};
    }
    if (const char* key = std::getenv(KeyVariable); key != nullptr && *key != '\0') {
        if (!KbLinkDecoder::IsLinkKey(key)) {
            throw KbLinkDecoder::KeyFileError(std::string(KeyVariable) + ": a key is 16 characters 0-9 and A-F");
        }
        return {{KeyVariable, key}};
    }
    return {{"this build's key", options.buildKey}};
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

std::string DecodeCommand(const DecodeOptions& options, bool& failed) {
    const KbLinkDecoder::DecoderSettings settings{options.baseUrl, DecodeKeys(options)};
    const ReportStyle style{options.codePage, !options.keysPath.empty()};
    const std::string text = options.link.empty() || options.link == "-" ? ReadInput("-") : options.link;
    failed = false;
    if (!options.batch) {
        const KbLinkDecoder::LinkReport report =
            KbLinkDecoder::ReadLink(KbLinkDecoder::CleanPastedLink(text, options.baseUrl), settings);
        return options.json ? ReportJson(report, style).dump(2) + "\n" : ReportTable(report, style);
    }
    std::string output;
    std::size_t lineNumber = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        ++lineNumber;
        const KbLinkDecoder::ReadResult result =
            KbLinkDecoder::TryReadLink(KbLinkDecoder::CleanPastedLink(line, options.baseUrl), settings);
        if (result.report) {
            output += ReportJson(*result.report, style).dump() + "\n";
        } else {
            failed = true;
            output += KbLinkRecord::Json{{"line", lineNumber},
                                         {"fault", KbLinkDecoder::FaultName(result.fault)},
                                         {"message", result.message}}
                          .dump() +
                      "\n";
        }
    }
    return output;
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
