// The decoder's language tags against the Linux platform's locale table, which
// only the Linux build carries.
#include <gtest/gtest.h>

#include <string>

#include "kb_link_decoder.h"
#include "platform/linux/locale_language.h"

namespace {

// The library's own table maps locales to identifiers; every tag the decoder
// shows must map back to the identifier it is shown for.
TEST(LanguageTag, AgreesWithTheLibrarysLocaleTable) {
    int known = 0;
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        if (const char* tag = KbLinkDecoder::LanguageTag(static_cast<std::uint16_t>(id))) {
            ++known;
            // The two tags with a script or variant are the locales ca_ES@valencia and sr_RS@latin.
            const std::string locale = std::string(tag) == "ca-ES-valencia" ? "ca_ES@valencia"
                                       : std::string(tag) == "sr-Latn-RS"   ? "sr_RS@latin"
                                                                            : tag;
            EXPECT_EQ(KbLink::Platform::LanguageIdForLocale(locale), id) << tag;
        }
    }
    EXPECT_GT(known, 150);
}

}  // namespace
