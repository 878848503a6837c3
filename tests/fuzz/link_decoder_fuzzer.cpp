// Property: the decoder reports a fault or a result for any text, and what it
// reports as a result reads back consistently; the same for pasted text, two
// keys and key files.
#include <cstdlib>
#include <string>

#include "kb_link_decoder.h"
#include "token/link_token.h"
#include "token/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    const std::string key(reinterpret_cast<const char*>(KbLink::LinkKey), KbLink::LinkKeySize);

    // Both as a whole link and as a query text that was turned into a real link.
    for (const std::string& link : {input, [&] {
             std::string made = input;
             KbLink::EncryptQuery(made);
             KbLink::PrefixBaseUrl(made);
             return made;
         }()}) {
        try {
            const KbLinkDecoder::DecodedLink decoded = KbLinkDecoder::DecodeLink(link, KbLink::BaseUrl, key);
            std::string rejoined;
            for (const auto& record : decoded.records) {
                rejoined += std::to_string(record.key) + "=\"" + record.value + "\";";
                try {
                    KbLinkDecoder::DecodeLogText(record.value);
                } catch (const KbLinkDecoder::DecodeError&) {
                }
            }
            if (rejoined != decoded.queryText) std::abort();
        } catch (const KbLinkDecoder::DecodeError&) {
        }
        // The whole report, as pasted, with two keys: a report or a fault,
        // never a message that shows a key.
        const KbLinkDecoder::DecoderSettings settings{std::string(KbLink::BaseUrl),
                                                      {{"other", "FEDCBA9876543210"}, {"build", key}}};
        const KbLinkDecoder::ReadResult result =
            KbLinkDecoder::TryReadLink(KbLinkDecoder::CleanPastedLink(link, settings.baseUrl), settings);
        if (result.report ? result.report->keyLabel.empty() || !result.message.empty()
                          : result.message.find(key) != std::string::npos ||
                                result.message.find("FEDCBA9876543210") != std::string::npos) {
            std::abort();
        }
    }
    try {
        for (const KbLinkDecoder::LinkKey& entry : KbLinkDecoder::ParseKeyFile(input)) {
            if (!KbLinkDecoder::IsLinkKey(entry.key) || entry.label.empty()) std::abort();
        }
    } catch (const KbLinkDecoder::KeyFileError&) {
    }
    return 0;
}
