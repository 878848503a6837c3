/*
 * Makes links with the library's own encryption and base URL, then checks what the decoder gives
 * back for whole, damaged, cut and pasted text. MakeLink turns a plain query into a link and
 * BuildSettings holds the one key that opens it, so a test can spoil the text or the settings and
 * know which of the two caused the result. Tests of refusals go through FaultOf, which also
 * requires that no report comes back and that a message does. The paste tests run CleanPastedLink
 * first and hand its result to TryReadLink, the order a caller would use.
 */
#include <gtest/gtest.h>

#include "kb_link_decoder.h"
#include "support/link_reading.h"
#include "token/link_token.h"
#include "token/settings.h"

namespace {

using KbLinkDecoder::DecodeFault;
using KbLinkDecoder::DecoderSettings;

// Both calls change the string in place, and the order matters: the base URL has to go in front of
// the finished token, or it would be encrypted with the query. The argument is taken by value, so
// a shared text such as kQuery stays as it was.
std::string MakeLink(std::string query) {
    KbLink::EncryptQuery(query);
    KbLink::PrefixBaseUrl(query);
    return query;
}

DecoderSettings BuildSettings() { return {std::string(KbLink::BaseUrl), {{"build", KbLinkTest::BuildKey()}}}; }

// The checks are EXPECT, not ASSERT, so a link that opens by mistake is reported and the fault is
// still returned for the caller's own comparison.
DecodeFault FaultOf(const std::string& link, const DecoderSettings& settings = BuildSettings()) {
    const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(link, settings);
    EXPECT_FALSE(result.report) << "decoded without a fault: " << link;
    EXPECT_FALSE(result.message.empty());
    return result.fault;
}

// A stored record's order: its fields ascending (9, 11, 19), then its log.
const std::string kQuery = "9=\"77\";11=\"AQUAAAAAAAAAAAAAAAAA\";19=\"YQBiAA==\";19=\"eAA=\";";

TEST(ReadLink, GivesEveryRecordTheChainAndTheLog) {
    const KbLinkDecoder::LinkReport report = KbLinkDecoder::ReadLink(MakeLink(kQuery), BuildSettings());
    EXPECT_EQ(report.baseUrl, KbLink::BaseUrl);
    EXPECT_EQ(report.queryText, kQuery);
    ASSERT_EQ(report.records.size(), 4u);
    EXPECT_EQ(report.records[0].record, (KbLinkDecoder::QueryRecord{9, "77"}));
    // Records count from zero in query order, so index 2 is the first of the two key-19 records.
    // It reads as "ab", while Log() below must give the "x" of the second.
    EXPECT_EQ(report.records[2].log, std::u16string(u"ab"));
    ASSERT_NE(report.Chain(), nullptr);
    EXPECT_EQ(report.Chain()->size(), 1u);
    EXPECT_EQ(report.Chain()->front().code, 5u);
    // The record's own log is the last key 19.
    ASSERT_NE(report.Log(), nullptr);
    EXPECT_EQ(*report.Log(), u"x");
    EXPECT_EQ(report.keyLabel, "build");
}

TEST(ReadLink, ReadsABareToken) {
    const std::string link = MakeLink("9=\"77\";");
    const KbLinkDecoder::LinkReport report =
        KbLinkDecoder::ReadLink(link.substr(KbLink::BaseUrl.size()), BuildSettings());
    EXPECT_EQ(report.baseUrl, "");
    EXPECT_EQ(report.records.size(), 1u);
}

// The right key stands in the middle, so index 1 shows both that a failing key is passed over and
// that the search ends before the spare one.
TEST(ReadLink, TriesTheKeysInOrderAndNamesTheOneThatOpenedIt) {
    const std::string link = MakeLink("9=\"77\";");
    DecoderSettings settings{std::string(KbLink::BaseUrl),
                             {{"old", "FEDCBA9876543210"}, {"current", KbLinkTest::BuildKey()}, {"spare", "0000000000000000"}}};
    const KbLinkDecoder::LinkReport report = KbLinkDecoder::ReadLink(link, settings);
    EXPECT_EQ(report.keyIndex, 1u);
    EXPECT_EQ(report.keyLabel, "current");

    // Without the middle entry two keys remain and neither fits. An empty key list must end in the
    // same fault.
    settings.keys.erase(settings.keys.begin() + 1);
    EXPECT_EQ(FaultOf(link, settings), DecodeFault::WrongKey);
    EXPECT_EQ(FaultOf(link, {std::string(KbLink::BaseUrl), {}}), DecodeFault::WrongKey);
}

TEST(ReadLink, NamesEachFault) {
    const std::string link = MakeLink("9=\"77\";1=\"Linux\";");
    const std::string base(KbLink::BaseUrl);
    std::string tampered = link;
    // The replacement is A, or B where an A already stands, so the character really changes while
    // the length and the alphabet stay valid. Only the digest can then tell.
    tampered[base.size() + 3] = tampered[base.size() + 3] == 'A' ? 'B' : 'A';

    const struct {
        const char* name;
        std::string link;
        DecodeFault fault;
    } cases[] = {
        {"another base URL", "https://elsewhere.example/errorcode/" + link.substr(base.size()), DecodeFault::WrongBaseUrl},
        {"no token", base, DecodeFault::Truncated},
        {"a character outside the alphabet", base + "abc!", DecodeFault::NotBase64Url},
        {"padding inside", link.substr(0, base.size() + 8) + "=" + link.substr(base.size() + 9), DecodeFault::NotBase64Url},
        {"shorter than a block and the digest", base + "Zm9vYmFy", DecodeFault::Truncated},
        {"cut inside", link.substr(0, link.size() - 5), DecodeFault::Truncated},
        {"padding lost", link.substr(0, link.size() - 1), DecodeFault::Truncated},
        {"tampered", tampered, DecodeFault::DigestMismatch},
        {"a blob ending inside a record", MakeLink("11=\"AQUAAAA=\";"), DecodeFault::MalformedBlob},
        {"a log that is not base64url", MakeLink("19=\"a\";"), DecodeFault::MalformedValue},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FaultOf(c.link), c.fault) << c.name;
    }
}

// Text that never was a link is not called cut: what helps there is the
// link itself, not its missing end. A cut link keeps its address; a bare
// token is told from a word only at a token's length or more.
TEST(ReadLink, TellsTextThatIsNoLinkFromACutLink) {
    const std::string link = MakeLink(kQuery);
    const std::string base(KbLink::BaseUrl);
    const std::string token = link.substr(base.size());
    // The shortest token, one block and the 16-byte trailer, is 32 bytes or 44 characters. The row
    // cut to 43 falls just below that, and a token of at least 48 still has 45 left after losing
    // three, so it counts as cut.
    ASSERT_GE(token.size(), 48u);
    const struct {
        const char* name;
        std::string text;
        DecodeFault fault;
    } cases[] = {
        {"empty", "", DecodeFault::NotALink},
        {"a word of token characters", "not-a-link", DecodeFault::NotALink},
        {"a sentence", "the program showed error 0x1A", DecodeFault::NotALink},
        {"a file name", "C:/Users/me/report.txt", DecodeFault::NotALink},
        {"an error code", "0x0000001A", DecodeFault::NotALink},
        {"a long run with a full stop", std::string(60, 'a') + ".", DecodeFault::NotALink},
        {"a bare token cut shorter than any token", token.substr(0, 43), DecodeFault::NotALink},
        {"a bare token cut at a token's length or more", token.substr(0, token.size() - 3), DecodeFault::Truncated},
        {"the address alone", base, DecodeFault::Truncated},
        {"the address and a few characters", base + "Zm9v", DecodeFault::Truncated},
        {"the address without its scheme", link.substr(std::string("https://").size()), DecodeFault::WrongBaseUrl},
        {"another address", "https://elsewhere.example/help", DecodeFault::WrongBaseUrl},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FaultOf(c.text), c.fault) << c.name;
    }
    EXPECT_STREQ(KbLinkDecoder::FaultName(DecodeFault::NotALink), "not-a-link");
    // The counterpart to the rows above: the same token, uncut, has to open.
    EXPECT_TRUE(KbLinkDecoder::TryReadLink(token, BuildSettings()).report) << "a whole bare token opens";
}

// Whatever the point a link is cut at, the decoder says it was cut, except
// where the cut leaves the length of a shorter token: the trailer then does not match.
TEST(ReadLink, AnyCutIsTruncatedOrADigestMismatch) {
    const std::string link = MakeLink(std::string(100, 'q').insert(0, "9=\"") + "\";");
    const std::size_t base = KbLink::BaseUrl.size();
    // Starts at the bare address, with no token characters left, and stops one short of the whole
    // link, which would open.
    for (std::size_t length = base; length < link.size(); ++length) {
        bool tokenLength = false;
        for (std::size_t blocks = 1; blocks < 20; ++blocks) {
            // The length in base64 characters of a token of this many 16-byte blocks plus the
            // trailer, rounded up to groups of four: one block gives 34 / 3 * 4 = 44, two give 50
            // / 3 * 4 = 64. The division has to come first, since its rounding down makes the
            // groups whole.
            tokenLength = tokenLength || length - base == (16 * blocks + 16 + 2) / 3 * 4;
        }
        EXPECT_EQ(FaultOf(link.substr(0, length)), tokenLength ? DecodeFault::DigestMismatch : DecodeFault::Truncated)
            << length - base;
    }
}

TEST(ReadLink, NoMessageHoldsTheKeyOrTheLink) {
    const std::string key = KbLinkTest::BuildKey();
    const std::string link = MakeLink("9=\"77\";");
    for (const std::string& text : {link.substr(0, link.size() - 3), link + "x", std::string("x") + link,
                                    link.substr(0, link.size() - 6) + "AAAAA="}) {
        // A wrong key stands before the right one, so a message written after several keys were
        // tried is covered too.
        const KbLinkDecoder::ReadResult result =
            KbLinkDecoder::TryReadLink(text, {std::string(KbLink::BaseUrl), {{"k", "FEDCBA9876543210"}, {"b", key}}});
        EXPECT_EQ(result.message.find(key), std::string::npos) << result.message;
        EXPECT_EQ(result.message.find("FEDCBA9876543210"), std::string::npos) << result.message;
        // The token's first twelve characters stand for the link: a message quoting the whole of
        // it would contain them.
        EXPECT_EQ(result.message.find(link.substr(KbLink::BaseUrl.size(), 12)), std::string::npos) << result.message;
    }
}

TEST(CleanPastedLink, TakesWhatPeoplePaste) {
    const std::string link = MakeLink("9=\"77\";");
    const std::string base(KbLink::BaseUrl);
    const std::string token = link.substr(base.size());
    // The code below counts on a scheme of eight characters, both to find where the host starts
    // and to swap https for http.
    ASSERT_EQ(base.substr(0, 8), "https://");
    std::string upperHost = link;
    for (std::size_t i = 8; i < upperHost.find('/', 8); ++i) {
        upperHost[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upperHost[i])));
    }
    std::string escaped = link;
    // The search resumes at the place just replaced. That ends, because %3D itself holds no equals
    // sign.
    for (std::size_t at = escaped.find('='); at != std::string::npos; at = escaped.find('=', at)) {
        escaped.replace(at, 1, "%3D");
    }
    std::string wrapped;
    for (std::size_t i = 0; i < link.size(); i += 20) {
        wrapped += link.substr(i, 20) + "\r\n  ";
    }
    // The rows are built from top to bottom, so the %3D row has copied the escaped link before the
    // %3d row changes it in place. That change needs at least one equals sign in the token, as
    // replace throws when find comes back with npos.
    const struct {
        const char* name;
        std::string pasted;
    } cases[] = {
        {"as it is", link},
        {"white space around", " \t" + link + "\n\n"},
        {"in quotes", "\"" + link + "\""},
        {"in angle brackets", "<" + link + ">"},
        {"wrapped over lines", wrapped},
        {"a query after the token", link + "?utm_source=mail&x=1"},
        {"a fragment after the token", link + "#top"},
        {"%3D for =", escaped},
        {"%3d for =", escaped.replace(escaped.find("%3D"), 3, "%3d")},
        {"http for https", "http://" + link.substr(8)},
        {"the host in another case", upperHost},
        {"a bare token", token},
    };
    for (const auto& c : cases) {
        const std::string cleaned = KbLinkDecoder::CleanPastedLink(c.pasted, base);
        // Either form is accepted, since a token pasted without its address may stay bare. The
        // read that follows shows that the form opens.
        EXPECT_TRUE(cleaned == link || cleaned == token) << c.name << ": " << cleaned;
        const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(cleaned, BuildSettings());
        EXPECT_TRUE(result.report) << c.name << ": " << result.message;
    }
}

TEST(CleanPastedLink, LeavesAnotherServiceOrPathForReadLinkToRefuse) {
    const std::string base(KbLink::BaseUrl);
    const std::string token = MakeLink("9=\"77\";").substr(base.size());
    // Another host, a path that differs only at its end, and another scheme. Cleaning accepts http
    // for https above, but ftp must come through unchanged.
    for (const std::string& other : {std::string("https://elsewhere.example/errorcode/"),
                                     base.substr(0, base.size() - 1) + "s/", std::string("ftp://") + base.substr(8)}) {
        EXPECT_EQ(KbLinkDecoder::CleanPastedLink(other + token, base), other + token);
        EXPECT_EQ(FaultOf(other + token), DecodeFault::WrongBaseUrl) << other;
    }
}

}  // namespace
