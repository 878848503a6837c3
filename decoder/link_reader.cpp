#include "kb_link_decoder.h"
#include "link_shape.h"
#include "record_spans.h"
#include "token_reader.h"

#include <algorithm>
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

// The spans of the links read on this thread, their storage kept from link to
// link; storage grown for a link of very many records is given back after it.
class KeptSpans {
public:
    KeptSpans() : spans_(Storage()) {}
    ~KeptSpans() {
        if (spans_.capacity() > kKeptRecords) {
            std::vector<detail::RecordSpan>().swap(spans_);
        }
    }
    KeptSpans(const KeptSpans&) = delete;
    KeptSpans& operator=(const KeptSpans&) = delete;

    std::vector<detail::RecordSpan>& spans() { return spans_; }

private:
    static constexpr std::size_t kKeptRecords = 256;

    static std::vector<detail::RecordSpan>& Storage() {
        thread_local std::vector<detail::RecordSpan> spans;
        return spans;
    }

    std::vector<detail::RecordSpan>& spans_;
};

// A link opened down to the places of its records in its query text.
struct OpenedText {
    std::size_t baseUrlLength = 0;
    std::string queryText;
    std::size_t keyIndex = 0;
};

// Reads a value further; a value that is not of its kind either fails the
// link or, where the settings keep such values, leaves its fault as a note.
template <typename Decode>
void DecodeOrNote(Decode decode, const DecoderSettings& settings, std::optional<std::string>& note) {
    try {
        decode();
    } catch (const DecodeError& error) {
        if (!settings.keepValueThatIsNotABlob) {
            throw;
        }
        note = std::string(FaultName(error.fault())) + ": " + error.what();
    }
}

OpenedText OpenToSpans(std::string_view link, const DecoderSettings& settings,
                       std::vector<detail::RecordSpan>& spans) {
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
    // The form, the length and the trailer do not depend on the key.
    std::string cipher = detail::CiphertextOf(token);
    for (std::size_t i = 0; i < settings.keys.size(); ++i) {
        const bool lastKey = i + 1 == settings.keys.size();
        std::string plain = lastKey ? detail::DecryptCiphertextInPlace(std::move(cipher), settings.keys[i].key)
                                    : detail::DecryptCiphertext(cipher, settings.keys[i].key);
        const detail::SpanReading reading = detail::ReadRecordSpans(plain, spans);
        if (plain.empty() || reading.outcome == QueryTextReading::Outcome::NotRecords) {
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
        return {link.size() - token.size(), std::move(plain), i};
    }
    throw DecodeError(DecodeFault::WrongKey,
                      settings.keys.size() == 1
                          ? std::string("the key does not open the link: it was made with another key")
                          : "none of the " + std::to_string(settings.keys.size()) + " keys opens the link");
}

std::string ValueOf(const std::string& queryText, const detail::RecordSpan& span) {
    return queryText.substr(span.valueStart, span.valueLength);
}

}  // namespace

DecodedLink OpenLink(std::string_view link, const DecoderSettings& settings) {
    KeptSpans kept;
    OpenedText opened = OpenToSpans(link, settings, kept.spans());
    DecodedLink decoded;
    decoded.baseUrl = std::string(link.substr(0, opened.baseUrlLength));
    decoded.records.reserve(kept.spans().size());
    for (const detail::RecordSpan& span : kept.spans()) {
        decoded.records.push_back({span.key, ValueOf(opened.queryText, span)});
    }
    decoded.queryText = std::move(opened.queryText);
    decoded.keyIndex = opened.keyIndex;
    return decoded;
}

DecodedLink DecodeLink(std::string_view link, std::string_view baseUrl, std::string_view key) {
    return OpenLink(link, DecoderSettings{std::string(baseUrl), {LinkKey{"key 1", std::string(key)}}});
}

LinkReport ReadLink(std::string_view link, const DecoderSettings& settings) {
    KeptSpans kept;
    OpenedText opened = OpenToSpans(link, settings, kept.spans());
    LinkReport report;
    report.baseUrl = std::string(link.substr(0, opened.baseUrlLength));
    report.keyIndex = opened.keyIndex;
    report.keyLabel = settings.keys[opened.keyIndex].label;
    // Each record is made default-initialised and moved in: resize() would
    // value-initialise them, which clears every byte of each first.
    report.records.reserve(kept.spans().size());
    const std::string_view text = opened.queryText;
    for (const detail::RecordSpan& span : kept.spans()) {
        const std::string_view value = text.substr(span.valueStart, span.valueLength);
        ReportRecord entry;
        if (span.key == KeyErrorBlob) {
            DecodeOrNote([&] { entry.chain = DecodeErrorBlob(value); }, settings, entry.notBlob);
        } else if (span.key == KeyLogText) {
            DecodeOrNote([&] { entry.log = DecodeLogText(value); }, settings, entry.notLog);
        }
        entry.record.key = span.key;
        entry.record.value.assign(value);
        report.records.push_back(std::move(entry));
    }
    report.queryText = std::move(opened.queryText);
    return report;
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
