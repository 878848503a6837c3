// Properties, each against the reference model of the format:
// - any text as a link: the decoder reads it exactly when the model finds a
//   valid token in it, and then reads the model's query text, in records that
//   join back into it;
// - any text as a query text: the library's token is the model's;
// - records built from the input: the library's link is the model's, and the
//   decoder gives back exactly those records;
// - any text pasted, opened with two keys: a report naming the key that
//   opened it, or a fault whose message shows no key; any text as a key file:
//   keys of the right form, each with a label;
// - every link read again into one report kept from input to input: the
//   fresh report's equal, or empty with the same fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kb_link_decoder.h"
#include "reference_link.h"
#include "token/link_token.h"

namespace {

using FuzzReference::Check;

std::string LibraryLink(std::string query) {
    KbLink::EncryptQuery(query);
    KbLink::PrefixBaseUrl(query);
    return query;
}

std::string Joined(const std::vector<KbLinkDecoder::QueryRecord>& records) {
    std::string text;
    for (const auto& record : records) {
        text += std::to_string(record.key) + "=\"" + record.value + "\";";
    }
    return text;
}

void CheckAsLink(const std::string& link) {
    std::optional<std::string> expected;
    if (link.compare(0, KbLink::BaseUrl.size(), KbLink::BaseUrl) == 0) {
        expected = FuzzReference::QueryOfToken(std::string_view(link).substr(KbLink::BaseUrl.size()));
    }
    try {
        const KbLinkDecoder::DecodedLink decoded = KbLinkDecoder::DecodeLink(link, KbLink::BaseUrl, FuzzReference::Key());
        Check(expected && decoded.queryText == *expected);
        Check(!decoded.records.empty() && Joined(decoded.records) == decoded.queryText);
    } catch (const KbLinkDecoder::DecodeError& error) {
        // A valid token is refused only for how its text reads as records.
        if (expected) {
            using Outcome = KbLinkDecoder::QueryTextReading::Outcome;
            const Outcome outcome = KbLinkDecoder::ReadQueryText(*expected).outcome;
            switch (error.fault()) {
                case KbLinkDecoder::DecodeFault::WrongKey:
                    Check(expected->empty() || outcome == Outcome::NotRecords);
                    break;
                case KbLinkDecoder::DecodeFault::Ambiguous: Check(outcome == Outcome::Several); break;
                case KbLinkDecoder::DecodeFault::UnknownOrder: Check(outcome == Outcome::NoKnownOrder); break;
                default: Check(false);
            }
        }
    }
}

bool SameReport(const KbLinkDecoder::LinkReport& a, const KbLinkDecoder::LinkReport& b) {
    if (a.baseUrl != b.baseUrl || a.queryText != b.queryText || a.keyIndex != b.keyIndex ||
        a.keyLabel != b.keyLabel || a.records.size() != b.records.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        const KbLinkDecoder::ReportRecord& x = a.records[i];
        const KbLinkDecoder::ReportRecord& y = b.records[i];
        if (!(x.record == y.record) || x.chain != y.chain || x.notBlob != y.notBlob || x.log != y.log ||
            x.notLog != y.notLog) {
            return false;
        }
    }
    return true;
}

// Reads `link` into a report that still holds whatever the inputs before left
// in it, and compares it with the fresh reading.
void CheckKeptReport(const std::string& link, const KbLinkDecoder::DecoderSettings& settings,
                     const KbLinkDecoder::ReadResult& fresh) {
    static KbLinkDecoder::LinkReport kept;
    const std::optional<KbLinkDecoder::ReadFault> fault = KbLinkDecoder::TryReadLink(link, settings, kept);
    if (fresh.report) {
        Check(!fault && SameReport(kept, *fresh.report));
    } else {
        Check(fault && fault->fault == fresh.fault && fault->message == fresh.message &&
              SameReport(kept, KbLinkDecoder::LinkReport{}));
    }
}

// Records in the order of a stored record's fields (keys ascending, each
// once) whose values hold no double quote and do not start with ";", so that
// the text has exactly one reading: the only `";` are then the records' own
// ends, and a value can neither end early nor swallow the next record.
std::vector<KbLinkDecoder::QueryRecord> ConsumeRecords(FuzzedDataProvider& data) {
    std::map<std::uint32_t, std::string> fields;
    const int count = data.ConsumeIntegralInRange(1, 40);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t key = data.ConsumeBool() ? data.ConsumeIntegralInRange<std::uint32_t>(0, 20)
                                                     : data.ConsumeIntegral<std::uint32_t>();
        std::string value = data.ConsumeRandomLengthString(300);
        std::replace(value.begin(), value.end(), '"', '\'');
        fields[key] = value.empty() || value[0] == ';' ? "x" + value : value;
    }
    std::vector<KbLinkDecoder::QueryRecord> records;
    for (auto& [key, value] : fields) {
        records.push_back({key, std::move(value)});
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    CheckAsLink(input);

    const std::string made = LibraryLink(input);
    Check(made == FuzzReference::Link(input));
    CheckAsLink(made);

    // As pasted, with two keys: a report that names its key, or a fault whose
    // message shows no key.
    const std::string key = FuzzReference::Key();
    for (const std::string& text : {input, made}) {
        const KbLinkDecoder::DecoderSettings settings{std::string(KbLink::BaseUrl),
                                                      {{"other", "FEDCBA9876543210"}, {"build", key}}};
        const std::string cleaned = KbLinkDecoder::CleanPastedLink(text, settings.baseUrl);
        const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(cleaned, settings);
        Check(result.report ? !result.report->keyLabel.empty() && result.message.empty()
                            : result.message.find(key) == std::string::npos &&
                                  result.message.find("FEDCBA9876543210") == std::string::npos);
        CheckKeptReport(cleaned, settings, result);
    }
    try {
        for (const KbLinkDecoder::LinkKey& entry : KbLinkDecoder::ParseKeyFile(input)) {
            Check(KbLinkDecoder::IsLinkKey(entry.key) && !entry.label.empty());
        }
    } catch (const KbLinkDecoder::KeyFileError&) {
    }

    FuzzedDataProvider data(bytes, size);
    const std::vector<KbLinkDecoder::QueryRecord> records = ConsumeRecords(data);
    const std::string query = Joined(records);
    const std::string link = LibraryLink(query);
    Check(link == FuzzReference::Link(query));
    const KbLinkDecoder::DecodedLink decoded = KbLinkDecoder::DecodeLink(link, KbLink::BaseUrl, FuzzReference::Key());
    Check(decoded.queryText == query && decoded.records == records);

    // Records of any key and value, 11 and 19 included, read on into the
    // kept report, their values that are no blob or log kept or refused.
    KbLinkDecoder::DecoderSettings settings{std::string(KbLink::BaseUrl), {{"build", key}}};
    settings.keepValueThatIsNotABlob = data.ConsumeBool();
    CheckKeptReport(link, settings, KbLinkDecoder::TryReadLink(link, settings));
    return 0;
}
