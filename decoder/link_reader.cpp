#include "kb_link_decoder.h"
#include "link_shape.h"
#include "record_spans.h"
#include "token_reader.h"
#include "value_readers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace KbLinkDecoder {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool IsQuote(char c) { return c == '"' || c == '\'' || c == '`' || c == '<' || c == '>'; }

// "https://Host.example/errorcode/" as scheme, authority and path.
struct UrlParts {
    std::string_view scheme;
    std::string_view authority;
    std::string_view rest;  // the path and whatever follows it
};

std::optional<UrlParts> SplitUrl(std::string_view url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t path = url.find('/', colon + 3);
    if (path == std::string_view::npos) {
        return UrlParts{url.substr(0, colon), url.substr(colon + 3), {}};
    }
    return UrlParts{url.substr(0, colon), url.substr(colon + 3, path - colon - 3), url.substr(path)};
}

bool IsWebScheme(std::string_view scheme) {
    return EqualIgnoringCase(scheme, "http") || EqualIgnoringCase(scheme, "https");
}

// The token of `link`: what follows the base URL. Throws WrongBaseUrl.
std::string_view TokenOf(std::string_view link, std::string_view baseUrl) {
    if (link.find('/') == std::string_view::npos) {
        return link;
    }
    if (link.substr(0, baseUrl.size()) != baseUrl) {
        throw DecodeError(DecodeFault::WrongBaseUrl, "the link does not start with " + std::string(baseUrl));
    }
    return link.substr(baseUrl.size());
}

}  // namespace

const std::vector<BlobRecord>* LinkReport::Chain() const {
    for (const ReportRecord& entry : records) {
        if (entry.chain) {
            return &*entry.chain;
        }
    }
    return nullptr;
}

const std::u16string* LinkReport::Log() const {
    for (auto entry = records.rbegin(); entry != records.rend(); ++entry) {
        if (entry->log) {
            return &*entry->log;
        }
    }
    return nullptr;
}

namespace {

// What the links read on this thread keep from link to link: the places of
// their records, and their ciphertext while several keys are tried on it.
// Storage grown for a link of very many records, or a very long one, is given
// back after it.
class KeptRoom {
public:
    KeptRoom() : room_(Storage()) {}
    ~KeptRoom() {
        if (room_.spans.capacity() > kKeptRecords) {
            std::vector<detail::RecordSpan>().swap(room_.spans);
        }
        if (room_.cipher.capacity() > kKeptCipherBytes) {
            std::string().swap(room_.cipher);
        }
    }
    KeptRoom(const KeptRoom&) = delete;
    KeptRoom& operator=(const KeptRoom&) = delete;

    std::vector<detail::RecordSpan>& spans() { return room_.spans; }
    std::string& cipher() { return room_.cipher; }

private:
    static constexpr std::size_t kKeptRecords = 256;
    static constexpr std::size_t kKeptCipherBytes = 16 * 1024;

    struct Room {
        std::vector<detail::RecordSpan> spans;
        std::string cipher;
    };

    static Room& Storage() {
        thread_local Room room;
        return room;
    }

    Room& room_;
};

// Where a link's token begins, and the key that opened it.
struct OpenedText {
    std::size_t baseUrlLength = 0;
    std::size_t keyIndex = 0;
};

// Opens `link` into `text`, its decrypted query text, and the places of its
// records in `kept`.
OpenedText OpenToSpans(std::string_view link, const DecoderSettings& settings, KeptRoom& kept, std::string& text) {
    if (detail::IsNoLinkAtAll(link, settings.baseUrl)) {
        throw DecodeError(DecodeFault::NotALink,
                          "the text is no link: it has no address, and it is not a link's token (a run of at least " +
                              std::to_string(detail::kShortestTokenCharacters) +
                              " letters, digits, \"-\" and \"_\")");
    }
    const std::string_view token = TokenOf(link, settings.baseUrl);
    if (token.empty()) {
        throw DecodeError(DecodeFault::Truncated, "the link ends where its token should start");
    }
    if (settings.keys.empty()) {
        throw DecodeError(DecodeFault::WrongKey, "no link key was given");
    }
    // The form, the length and the trailer do not depend on the key. With one
    // key the ciphertext is decrypted where it lies; with several, each key
    // is tried on a copy of it.
    const bool oneKey = settings.keys.size() == 1;
    std::string& cipher = oneKey ? text : kept.cipher();
    detail::CiphertextInto(token, cipher);
    for (std::size_t i = 0; i < settings.keys.size(); ++i) {
        if (!oneKey) {
            text.assign(cipher);
        }
        text = detail::DecryptCiphertextInPlace(std::move(text), settings.keys[i].key);
        const detail::SpanReading reading = detail::ReadRecordSpans(text, kept.spans());
        if (text.empty() || reading.outcome == QueryTextReading::Outcome::NotRecords) {
            continue;
        }
        // Another key's text is not records; this one opened the link.
        if (reading.outcome == QueryTextReading::Outcome::Several) {
            throw DecodeError(DecodeFault::Ambiguous,
                              reading.tooManyChoices
                                  ? "the link's values hold too many texts that look like the start of a record "
                                    "to tell its records apart"
                                  : "the link's records can be told apart in more than one way: a value holds "
                                    "text that looks like the start of another record");
        }
        if (reading.outcome == QueryTextReading::Outcome::NoKnownOrder) {
            throw DecodeError(DecodeFault::UnknownOrder,
                              "the link's text is records, but not in an order the library writes them");
        }
        return {link.size() - token.size(), i};
    }
    throw DecodeError(DecodeFault::WrongKey,
                      settings.keys.size() == 1
                          ? std::string("the key does not open the link: it was made with another key")
                          : "none of the " + std::to_string(settings.keys.size()) + " keys opens the link");
}

// Reads a value further into `value`, over what it held; a value that is not
// of its kind either fails the link or, where the settings keep such values,
// leaves its fault as a note instead.
template <typename Value, typename DecodeInto>
void ReadValueInto(DecodeInto decodeInto, const DecoderSettings& settings, std::optional<Value>& value,
                   std::optional<std::string>& note) {
    try {
        decodeInto(value ? *value : value.emplace());
        note.reset();
    } catch (const DecodeError& error) {
        value.reset();
        if (!settings.keepValueThatIsNotABlob) {
            throw;
        }
        note = std::string(FaultName(error.fault())) + ": " + error.what();
    }
}

void ReadRecord(std::uint32_t key, std::string_view value, const DecoderSettings& settings, ReportRecord& entry) {
    entry.record.key = key;
    detail::CopyInto(entry.record.value, value);
    if (key == KeyErrorBlob) {
        ReadValueInto([value](std::vector<BlobRecord>& chain) { detail::DecodeErrorBlobInto(value, chain); },
                      settings, entry.chain, entry.notBlob);
    } else {
        entry.chain.reset();
        entry.notBlob.reset();
    }
    if (key == KeyLogText) {
        ReadValueInto([value](std::u16string& log) { detail::DecodeLogTextInto(value, log); }, settings, entry.log,
                      entry.notLog);
    } else {
        entry.log.reset();
        entry.notLog.reset();
    }
}

// The records of `spans` in `text`, written over `records`: those already
// there are read into where they lie, and only those the link has beyond
// them are made.
void ReadRecords(std::string_view text, const std::vector<detail::RecordSpan>& spans,
                 const DecoderSettings& settings, std::vector<ReportRecord>& records) {
    if (records.size() > spans.size()) {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(spans.size()), records.end());
    }
    records.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::string_view value = text.substr(spans[i].valueStart, spans[i].valueLength);
        if (i < records.size()) {
            ReadRecord(spans[i].key, value, settings, records[i]);
            continue;
        }
        // A new record is made default-initialised and moved in: emplace_back()
        // would value-initialise it, which clears every byte of it first.
        ReportRecord entry;
        ReadRecord(spans[i].key, value, settings, entry);
        records.push_back(std::move(entry));
    }
}

// A report as one made by default, its strings' room kept.
void Empty(LinkReport& report) {
    report.baseUrl.clear();
    report.queryText.clear();
    report.records.clear();
    report.keyIndex = 0;
    report.keyLabel.clear();
}

}  // namespace

DecodedLink OpenLink(std::string_view link, const DecoderSettings& settings) {
    KeptRoom kept;
    DecodedLink decoded;
    const OpenedText opened = OpenToSpans(link, settings, kept, decoded.queryText);
    decoded.baseUrl = std::string(link.substr(0, opened.baseUrlLength));
    decoded.records.reserve(kept.spans().size());
    for (const detail::RecordSpan& span : kept.spans()) {
        decoded.records.push_back({span.key, decoded.queryText.substr(span.valueStart, span.valueLength)});
    }
    decoded.keyIndex = opened.keyIndex;
    return decoded;
}

DecodedLink DecodeLink(std::string_view link, std::string_view baseUrl, std::string_view key) {
    return OpenLink(link, DecoderSettings{std::string(baseUrl), {LinkKey{"key 1", std::string(key)}}});
}

void ReadLink(std::string_view link, const DecoderSettings& settings, LinkReport& report) {
    try {
        KeptRoom kept;
        const OpenedText opened = OpenToSpans(link, settings, kept, report.queryText);
        report.baseUrl.assign(link.substr(0, opened.baseUrlLength));
        report.keyIndex = opened.keyIndex;
        report.keyLabel.assign(settings.keys[opened.keyIndex].label);
        ReadRecords(report.queryText, kept.spans(), settings, report.records);
    } catch (...) {
        Empty(report);
        throw;
    }
}

LinkReport ReadLink(std::string_view link, const DecoderSettings& settings) {
    LinkReport report;
    ReadLink(link, settings, report);
    return report;
}

std::optional<ReadFault> TryReadLink(std::string_view link, const DecoderSettings& settings, LinkReport& report) {
    try {
        ReadLink(link, settings, report);
    } catch (const DecodeError& error) {
        return ReadFault{error.fault(), error.what()};
    }
    return std::nullopt;
}

ReadResult TryReadLink(std::string_view link, const DecoderSettings& settings) {
    ReadResult result;
    try {
        result.report = ReadLink(link, settings);
    } catch (const DecodeError& error) {
        result.fault = error.fault();
        result.message = error.what();
    }
    return result;
}

std::string CleanPastedLink(std::string_view text, std::string_view baseUrl) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && (IsSpace(trimmed.front()) || IsQuote(trimmed.front()))) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && (IsSpace(trimmed.back()) || IsQuote(trimmed.back()))) {
        trimmed.remove_suffix(1);
    }
    // A mail or ticket system wraps a long link over several lines, and may
    // escape the padding. A link as the library wrote it has neither, and is
    // taken whole.
    std::string link;
    const bool asWritten = std::none_of(trimmed.begin(), trimmed.end(), [](char c) { return IsSpace(c) || c == '%'; });
    if (asWritten) {
        link.assign(trimmed);
    }
    link.reserve(trimmed.size());
    for (std::size_t i = 0; !asWritten && i < trimmed.size(); ++i) {
        if (IsSpace(trimmed[i])) {
            continue;
        }
        if (trimmed[i] == '%' && EqualIgnoringCase(trimmed.substr(i, 3), "%3D")) {
            link += '=';
            i += 2;
            continue;
        }
        link += trimmed[i];
    }
    // Neither the base URL nor the token holds "?" or "#".
    // Searched for by one walk: find_first_of searches its set once per character.
    link.erase(std::find_if(link.begin(), link.end(), [](char c) { return c == '?' || c == '#'; }), link.end());

    const std::optional<UrlParts> pasted = SplitUrl(link);
    const std::optional<UrlParts> expected = SplitUrl(baseUrl);
    if (pasted && expected && IsWebScheme(pasted->scheme) && IsWebScheme(expected->scheme) &&
        EqualIgnoringCase(pasted->authority, expected->authority) &&
        pasted->rest.substr(0, expected->rest.size()) == expected->rest) {
        return std::string(baseUrl) + std::string(pasted->rest.substr(expected->rest.size()));
    }
    return link;
}

}  // namespace KbLinkDecoder
