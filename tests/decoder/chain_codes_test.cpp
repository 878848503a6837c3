// LinkReport::ChainCodes: the head code of a link, whether the link carries
// its chain as an error blob (key 11) or, made from a stored record, as codes
// text (key 15).
#include <gtest/gtest.h>

#include "common/error_record.h"
#include "kb_link_decoder.h"
#include "link/error_link.h"
#include "link/raw_info_link.h"
#include "support/link_fixtures.h"
#include "support/link_reading.h"
#include "token/link_token.h"
#include "token/settings.h"

namespace {

using Codes = std::vector<std::uint32_t>;

KbLinkDecoder::DecoderSettings Settings() {
    KbLinkDecoder::DecoderSettings settings{std::string(KbLink::BaseUrl), {{"build", KbLinkTest::BuildKey()}}};
    // As the service reads links: a stored record may carry anything under key 11.
    settings.keepValueThatIsNotABlob = true;
    return settings;
}

Codes CodesOf(const std::string& link) { return KbLinkDecoder::ReadLink(link, Settings()).ChainCodes(); }

// The query is taken by value and rewritten in place: encrypted first, then given the base URL in
// front, so the URL itself stays readable. Writing the query by hand lets a case hold text under
// keys 11 and 15 that is malformed on purpose.
std::string LinkOfQuery(std::string query) {
    KbLink::EncryptQuery(query);
    KbLink::PrefixBaseUrl(query);
    return query;
}

// The inner error is the cause and is built as an argument of the outer one; SuccessError ends the
// chain. Read from the head this gives 0x1A, then 5, two different codes, so a reversed order
// would show.
Common::Error ChainOf1AThen5() {
    return Common::MakeError(0x1A, u"outer", {}, Common::MakeError(5, u"inner", {}, Common::SuccessError, 0), 0);
}

TEST(ChainCodes, TheLibrarysLinksGiveTheirChainHeadFirst) {
    std::string direct;
    KbLink::BuildLinkByError(ChainOf1AThen5(), direct, KbLinkTest::TestProduct(), KbLinkTest::kTestMachine,
                             KbLinkTest::TestModulePath);
    EXPECT_EQ(CodesOf(direct), (Codes{0x1A, 5}));

    // Captured and replayed later: the codes travel as text under key 15.
    KbLink::RawInfo record;
    KbLink::CaptureRawInfo(ChainOf1AThen5(), record, KbLinkTest::TestProduct(), KbLinkTest::kTestMachine);
    std::string replayed;
    KbLink::BuildLinkByRawInfo(record, replayed, KbLinkTest::TestProduct(), KbLinkTest::kTestMachine);
    // A null Chain() shows that this link carries no blob, so the codes compared next can only
    // have come from the text. The assertion ends the test here if a blob is present, since the
    // comparison would then prove nothing about key 15.
    ASSERT_EQ(KbLinkDecoder::ReadLink(replayed, Settings()).Chain(), nullptr);
    EXPECT_EQ(CodesOf(replayed), (Codes{0x1A, 5}));

    // Success gives an empty list, not a list holding a zero code.
    std::string noError;
    KbLink::BuildLinkByError(Common::SuccessError, noError, KbLinkTest::TestProduct(), KbLinkTest::kTestMachine,
                             KbLinkTest::TestModulePath);
    EXPECT_EQ(CodesOf(noError), Codes{});
}

// The codes text is read whole or not at all: "0x00000005+junk+0x00000002" gives no codes, not 5
// and 2. Refusal is an empty list, the same result as for a link without codes.
TEST(ChainCodes, ReadsTheCodesTextOrNothing) {
    // AQUAAAAAAAAAAAAAAAAA is the blob of one record of code 5.
    struct Case {
        const char* name;
        std::string query;
        Codes codes;
    };
    // A code is "0x" and one to eight hexadecimal digits of either case, with a single "+" between
    // codes. The count of digits matters, not just the value: "0x00000001A" is refused although
    // 0x1A would fit in 32 bits.
    const Case cases[] = {
        {"one code", "15=\"0x0000001A\";", {0x1A}},
        {"the writer's form", "15=\"0x00000005+0x00000002\";", {5, 2}},
        {"the largest code", "15=\"0xFFFFFFFF\";", {0xFFFFFFFF}},
        {"fewer and lower-case digits", "15=\"0x1a+0x5\";", {0x1A, 5}},
        {"the blob wins over the codes text", "11=\"AQUAAAAAAAAAAAAAAAAA\";15=\"0x0000001A\";", {5}},
        {"a key 11 that is not a blob", "11=\"not a blob\";15=\"0x0000001A\";", {0x1A}},
        {"no codes", "9=\"77\";", {}},
        {"no 0x", "15=\"0000001A\";", {}},
        {"nine digits", "15=\"0x00000001A\";", {}},
        {"a digit that is not hexadecimal", "15=\"0x0000001G\";", {}},
        {"0x alone", "15=\"0x\";", {}},
        {"a code that cannot be read among good ones", "15=\"0x00000005+junk+0x00000002\";", {}},
        {"an empty code", "15=\"0x00000005++0x00000002\";", {}},
        {"a trailing plus", "15=\"0x00000005+\";", {}},
        {"white space", "15=\" 0x00000005\";", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodesOf(LinkOfQuery(c.query)), c.codes) << c.name;
    }
}

}  // namespace
