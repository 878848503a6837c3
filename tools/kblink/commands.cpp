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

namespace {

// The lines of a stream, taken a block at a time from its buffer: a line read
// through the stream itself is copied character by character. A read waits
// only when nothing is buffered, so a line is given as soon as it has arrived.
class BlockLines {
public:
    explicit BlockLines(std::istream& in) : buffer_(in.rdbuf()) {}

    // The next line, without its line feed, valid until the next call; false
    // at the end of the input. A last line without a line feed is a line.
    bool Next(std::string_view& line) {
        for (;;) {
            const std::size_t feed = block_.find('\n', scanned_);
            if (feed != std::string::npos) {
                line = std::string_view(block_).substr(start_, feed - start_);
                start_ = scanned_ = feed + 1;
                return true;
            }
            scanned_ = block_.size();
            if (ended_) {
                if (start_ == block_.size()) {
                    return false;
                }
                line = std::string_view(block_).substr(start_);
                start_ = scanned_ = block_.size();
                return true;
            }
            ReadBlock();
        }
    }

    // Whether the next line can be given without waiting for input.
    bool LineReady() const {
        return ended_ || block_.find('\n', scanned_) != std::string::npos || Buffered() > 0;
    }

private:
    static constexpr std::size_t kMostBytesAtOnce = 1 << 16;

    std::streamsize Buffered() const {
        try {
            return buffer_ == nullptr ? 0 : buffer_->in_avail();
        } catch (const std::exception&) {
            return 0;
        }
    }

    // Keeps the line begun and appends what the stream holds, waiting only
    // when it holds nothing.
    void ReadBlock() {
        block_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
        try {
            if (buffer_ == nullptr || buffer_->sgetc() == std::char_traits<char>::eof()) {
                ended_ = true;
                return;
            }
            // After sgetc, a buffering stream holds at least one character;
            // one that keeps none is read a character at a time.
            const std::size_t count =
                std::min<std::size_t>(std::max<std::streamsize>(buffer_->in_avail(), 1), kMostBytesAtOnce);
            const std::size_t old = block_.size();
            block_.resize(old + count);
            const std::streamsize got = buffer_->sgetn(block_.data() + old, static_cast<std::streamsize>(count));
            block_.resize(old + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
        } catch (const std::exception&) {
            throw IoError("cannot read standard input");
        }
    }

    std::streambuf* buffer_;
    std::string block_;
    std::size_t start_ = 0;    // where the next line starts
    std::size_t scanned_ = 0;  // how far block_ is known to hold no line feed
    bool ended_ = false;
};

// Whether CleanPastedLink gives back any link that starts with `baseUrl` and
// whose token is sound as it is: when the base URL holds nothing that the
// cleaning removes or rewrites, such a line was already clean.
bool BaseUrlIsClean(std::string_view baseUrl) {
    return baseUrl.find_first_of(" \t\r\n\f\v\"'`<>%?#") == std::string_view::npos &&
           KbLinkDecoder::CleanPastedLink(baseUrl, baseUrl) == baseUrl;
}

// Reads the link pasted in a line into `report`, as `decode` reads it; the
// fault when it is no link. A line that is a link as the library wrote it is
// read as it is; any other line, and any line that fails so, is cleaned first,
// as it always was, so that a fault is named the same either way.
std::optional<KbLinkDecoder::ReadFault> ReadLine(std::string_view line, const KbLinkDecoder::DecoderSettings& settings,
                                                 bool baseUrlIsClean, KbLinkDecoder::LinkReport& report) {
    if (baseUrlIsClean && line.substr(0, settings.baseUrl.size()) == settings.baseUrl &&
        !KbLinkDecoder::TryReadLink(line, settings, report)) {
        return std::nullopt;
    }
    return KbLinkDecoder::TryReadLink(KbLinkDecoder::CleanPastedLink(line, settings.baseUrl), settings, report);
}

}  // namespace

bool DecodeBatch(const DecodeOptions& options, std::istream& in, std::ostream& out, bool flushEachLine,
                 std::ostream* progress) {
    const KbLinkDecoder::DecoderSettings settings{options.baseUrl, DecodeKeys(options), true};
    const ReportStyle style{options.codePage, !options.keysPath.empty()};
    const bool baseUrlIsClean = BaseUrlIsClean(options.baseUrl);
    BatchProgress shown(progress);
    BlockLines lines(in);
    bool failed = false;
    std::size_t lineNumber = 0;
    // The reports not yet written, in one block: a write per report costs the
    // batch more than reading its link. The block is written when it is full,
    // at the end, and, where a reader waits for each report, whenever the
    // next line has not arrived yet, so that no report waits on the input.
    constexpr std::size_t kOutputBlock = 1 << 16;
    std::string pending;
    pending.reserve(kOutputBlock);
    const auto write = [&out, &pending] {
        out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
        out.flush();
        pending.clear();
        if (!out) {
            throw IoError("cannot write to standard output");
        }
    };
    // One report for every line: each is read over the one before, into the
    // room its strings and vectors already hold.
    KbLinkDecoder::LinkReport report;
    std::string_view line;
    while (lines.Next(line)) {
        ++lineNumber;
        const std::optional<KbLinkDecoder::ReadFault> fault = ReadLine(line, settings, baseUrlIsClean, report);
        if (!fault) {
            AppendReportJsonLine(report, style, pending);
        } else {
            failed = true;
            pending += KbLinkRecord::Json{{"line", lineNumber},
                                          {"fault", KbLinkDecoder::FaultName(fault->fault)},
                                          {"message", fault->message}}
                           .dump();
            pending += '\n';
        }
        if (pending.size() >= kOutputBlock || (flushEachLine && !lines.LineReady())) {
            write();
        }
        shown.Count(lineNumber);
    }
    write();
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
