// Property: the decoder reports a fault or a result for any text, and what it
// reports as a result reads back consistently.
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
    }
    return 0;
}
