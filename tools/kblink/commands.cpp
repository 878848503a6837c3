#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/error.h"
#include "error_chain.h"
#include "format_error.h"
#include "kb_link_decoder.h"
#include "link_report.h"
#include "raw_info_json.h"
#include "tool_io.h"
#include "unicode_text.h"

namespace KbLinkTool {
namespace {

// The log as UTF-16 units. Windows programs often write their logs in UTF-16
// with a byte-order mark, and editors start UTF-8 with one; the mark is not
// part of the log. UTF-16 units are taken as they are, lone surrogate halves
// included, as the library sends them.
std::u16string ReadLogFile(const std::string& path) {
    const std::string bytes = ReadInput(path);
    const std::string_view text(bytes);
    const bool little = text.substr(0, 2) == "\xFF\xFE";
    if (little || text.substr(0, 2) == "\xFE\xFF") {
        const std::string_view units = text.substr(2);
        if (units.size() % 2 != 0) {
            throw LogError(path + ": the log starts with a UTF-16 byte-order mark but ends inside a unit");
        }
        std::u16string log(units.size() / 2, u'\0');
        for (std::size_t i = 0; i < log.size(); ++i) {
            const auto first = static_cast<unsigned char>(units[2 * i]);
            const auto second = static_cast<unsigned char>(units[2 * i + 1]);
            log[i] = static_cast<char16_t>(little ? first | second << 8 : first << 8 | second);
        }
        return log;
    }
    const std::string_view utf8 = text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
    std::optional<std::u16string> units = KbLinkRecord::Utf8ToUtf16(utf8);
    if (!units) {
        throw LogError(path + ": the log is neither UTF-8 text nor UTF-16 with a byte-order mark");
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

const char* KeyOptionName(KbLink::FieldKey key) {
    switch (key) {
        case 5: return "product text";
        case 8: return "product version";
        case 9: return "build";
        default: return "product number";
    }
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

void WarnOfUncapturedTexts(const KbLinkRecord::ErrorInput& input, std::ostream& warnings) {
    const bool texts = std::any_of(input.chain.begin(), input.chain.end(), [](const KbLinkRecord::ErrorRecordInput& r) {
        return !r.text.empty() || !r.parameters.empty();
    });
    if (texts || !input.product.productExtraText.empty()) {
        warnings << "kblink: warning: the input's descriptions, parameters and extra text are not captured; "
                    "a capture keeps the codes and companion values of the chain\n";
    }
}

std::string FromRawCommand(const FromRawOptions& options, std::ostream& warnings) {
    KbLink::RawInfo info = KbLinkRecord::ReadRawInfo(ReadInput(options.recordPath));
    if (!options.logPath.empty()) {
        info.log = ReadLogFile(options.logPath);
    }
    for (const auto& [key, option] : options.givenProduct) {
        if (info.fields.count(key) != 0) {
            warnings << "kblink: warning: " << option << " is not used: the record holds the " << KeyOptionName(key)
                     << " (key " << key << ") already\n";
        }
    }
    std::string link;
    KbLink::GetLinkByRawInfo(info, link, options.product);
    return link + "\n";
}

void WarnOfLongLink(const std::string& linkLine, std::ostream& warnings) {
    const std::size_t length = TrimSpace(linkLine).size();
    if (length > LongLinkBytes) {
        warnings << "kblink: warning: the link is " << length << " bytes long; many web servers refuse requests "
                 << "longer than " << LongLinkBytes << " bytes, so the service must accept links of this length\n";
    }
}

std::string DecodeCommand(const DecodeOptions& options) {
    const KbLinkDecoder::DecoderSettings settings{options.baseUrl, DecodeKeys(options), true};
    const ReportStyle style{options.codePage, !options.keysPath.empty()};
    const std::string text = options.link.empty() || options.link == "-" ? ReadInput("-") : options.link;
    const KbLinkDecoder::LinkReport report =
        KbLinkDecoder::ReadLink(KbLinkDecoder::CleanPastedLink(text, options.baseUrl), settings);
    return options.json ? ReportJson(report, style).dump(2) + "\n" : ReportTable(report, style);
}

namespace {

// "kblink: 120000 lines, 41200 lines/s" on one line that each report rewrites.
class BatchProgress {
public:
    explicit BatchProgress(std::ostream* out) : out_(out), start_(Clock::now()), next_(start_ + kEvery) {}

    void Count(std::size_t lines) {
        if (out_ != nullptr && Clock::now() >= next_) {
            Show(lines);
            next_ += kEvery;
        }
    }

    void Finish(std::size_t lines) {
        if (out_ != nullptr && shown_) {
            Show(lines);
            *out_ << '\n' << std::flush;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kEvery{1};

    void Show(std::size_t lines) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        *out_ << "\rkblink: " << lines << " lines, " << static_cast<std::uint64_t>(seconds > 0 ? lines / seconds : 0)
              << " lines/s" << std::flush;
        shown_ = true;
    }

    std::ostream* out_;
    Clock::time_point start_;
    Clock::time_point next_;
    bool shown_ = false;
};

}  // namespace

bool DecodeBatch(const DecodeOptions& options, std::istream& in, std::ostream& out, bool flushEachLine,
                 std::ostream* progress) {
    const KbLinkDecoder::DecoderSettings settings{options.baseUrl, DecodeKeys(options), true};
    const ReportStyle style{options.codePage, !options.keysPath.empty()};
    BatchProgress shown(progress);
    bool failed = false;
    std::size_t lineNumber = 0;
    std::string line;
    std::string written;  // one line's output, its storage kept from line to line
    while (std::getline(in, line)) {
        ++lineNumber;
        const KbLinkDecoder::ReadResult result =
            KbLinkDecoder::TryReadLink(KbLinkDecoder::CleanPastedLink(line, options.baseUrl), settings);
        if (result.report) {
            written.clear();
            AppendReportJsonLine(*result.report, style, written);
            out.write(written.data(), static_cast<std::streamsize>(written.size()));
        } else {
            failed = true;
            out << KbLinkRecord::Json{{"line", lineNumber},
                                      {"fault", KbLinkDecoder::FaultName(result.fault)},
                                      {"message", result.message}}
                       .dump()
                << '\n';
        }
        if (flushEachLine) {
            out.flush();
        }
        if (!out) {
            throw IoError("cannot write to standard output");
        }
        shown.Count(lineNumber);
    }
    if (in.bad()) {
        throw IoError("cannot read standard input");
    }
    shown.Finish(lineNumber);
    return failed;
}

std::string MachineCommand(bool json) {
    // A capture without an error holds the machine facts and the product's
    // keys; the tool stays a plain host of the library and drops the latter.
    KbLink::RawInfo info;
    KbLink::GetRawInfoByError(Common::SuccessError, info, KbLink::ProductProperty{});
    KbLink::FieldMap machine;
    for (const auto& [key, value] : info.fields) {
        if (!KbLinkDecoder::IsProductKey(key)) {
            machine.emplace(key, value);
        }
    }
    return json ? FieldsJson(machine).dump(2) + "\n" : FieldsTable(machine);
}

}  // namespace KbLinkTool
