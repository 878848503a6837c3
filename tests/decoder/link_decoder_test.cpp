/*
 * Tests the way from a link to its records, first in steps and then whole. SplitQueryText and
 * DecodeBase64Url answer bad input with an empty optional, while DecodeLink throws a DecodeError
 * whose fault tells what went wrong. MakeLink has the library write real links, so reading them
 * back also checks that both sides agree on the format. FaultOf turns the exception into a value
 * the tests can compare.
 */
#include "kb_link_decoder.h"

#include <gtest/gtest.h>

#include "support/link_reading.h"
#include "token/link_token.h"
#include "token/settings.h"

namespace {

using KbLinkDecoder::DecodeFault;
using KbLinkDecoder::QueryRecord;
using Records = std::vector<QueryRecord>;

// Both calls change the string in place, and the order matters: the base URL must stay readable in
// front of the encrypted text.
std::string MakeLink(std::string query) {
    KbLink::EncryptQuery(query);
    KbLink::PrefixBaseUrl(query);
    return query;
}

TEST(SplitQueryText, ReadsRecordsInOrder) {
    EXPECT_EQ(KbLinkDecoder::SplitQueryText("1=\"Linux\";15=\"0x1+0x2\";"),
              (Records{{1, "Linux"}, {15, "0x1+0x2"}}));
    // Empty text is a valid run of no records. A refusal would be an empty optional, which does
    // not equal an empty vector.
    EXPECT_EQ(KbLinkDecoder::SplitQueryText(""), Records{});
}

TEST(SplitQueryText, QuoteSemicolonInsideAValueEndsItOnlyBeforeAnotherRecord) {
    // The first quote and semicolon are followed by b, not by digits, an equals sign and a quote,
    // so they belong to the value. The next pair stands before 6=" and ends it.
    EXPECT_EQ(KbLinkDecoder::SplitQueryText("5=\"a\";b\";6=\"c\";"), (Records{{5, "a\";b"}, {6, "c"}}));
    EXPECT_EQ(KbLinkDecoder::SplitQueryText("5=\"x\";\";"), (Records{{5, "x\";"}}));
    // The documented ambiguity: `";` then digits and `="` inside a value splits it.
    EXPECT_EQ(KbLinkDecoder::SplitQueryText("5=\"a\";7=\"b\";"), (Records{{5, "a"}, {7, "b"}}));
}

TEST(SplitQueryText, RefusesTextThatIsNotRecords) {
    // The last two are refused for their keys: 99999999999 does not fit in 32 bits, and 01 has a
    // leading zero.
    for (const char* text : {"x", "1=\"open", "=\"v\";", "1=v;", "99999999999=\"v\";", "01=\"v\";"}) {
        EXPECT_FALSE(KbLinkDecoder::SplitQueryText(text)) << text;
    }
}

TEST(DecodeBase64Url, IsStrict) {
    EXPECT_EQ(KbLinkDecoder::DecodeBase64Url("--__"), std::string("\xFB\xEF\xFF"));
    EXPECT_EQ(KbLinkDecoder::DecodeBase64Url("Zg=="), std::string("f"));
    // "Zh==" has its padding, but h is 33, binary 100001, and leaves a set bit among the four that
    // one byte does not use. In "Zg==" those bits are zero.
    for (const char* text : {"Zg", "Zg=", "Z===", "Zh==", "+/==", "Zg==Zg==", "Zm9v!"}) {
        EXPECT_FALSE(KbLinkDecoder::DecodeBase64Url(text)) << text;
    }
}

TEST(DecodeLink, ReadsBackWhatWasEncrypted) {
    const auto decoded = KbLinkDecoder::DecodeLink(MakeLink("9=\"77\";"), KbLink::BaseUrl, KbLinkTest::BuildKey());
    EXPECT_EQ(decoded.queryText, "9=\"77\";");
    EXPECT_EQ(decoded.records, (Records{{9, "77"}}));
}

DecodeFault FaultOf(const std::string& link, const std::string& key = KbLinkTest::BuildKey()) {
    try {
        KbLinkDecoder::DecodeLink(link, KbLink::BaseUrl, key);
    } catch (const KbLinkDecoder::DecodeError& error) {
        return error.fault();
    }
    ADD_FAILURE() << "decoded without a fault: " << link;
    // Reached only after the failure is recorded. No case below expects this fault, so it cannot
    // pass for a right answer.
    return DecodeFault::MalformedValue;
}

TEST(DecodeLink, NamesEachFault) {
    const std::string link = MakeLink("9=\"77\";1=\"Linux\";");
    const std::string base(KbLink::BaseUrl);
    std::string tampered = link;
    // Swapping one letter for another keeps the length and the alphabet valid, so only the digest
    // can notice the change.
    tampered[base.size() + 3] = tampered[base.size() + 3] == 'A' ? 'B' : 'A';

    EXPECT_EQ(FaultOf("https://elsewhere.example/errorcode/" + link.substr(base.size())), DecodeFault::WrongBaseUrl);
    EXPECT_EQ(FaultOf(base + "abc!"), DecodeFault::NotBase64Url);
    EXPECT_EQ(FaultOf(base + "Zm9vYmFy"), DecodeFault::Truncated);
    EXPECT_EQ(FaultOf(tampered), DecodeFault::DigestMismatch);
    // Four characters are one whole base64 group, so the rest still decodes and the missing bytes
    // are what is reported.
    EXPECT_EQ(FaultOf(link.substr(0, link.size() - 4)), DecodeFault::Truncated);
    // The link is intact, so the fault must be WrongKey and not DigestMismatch: a wrong key is
    // told apart from a damaged link.
    EXPECT_EQ(FaultOf(link, "FEDCBA9876543210"), DecodeFault::WrongKey);
}

}  // namespace
