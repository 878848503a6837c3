/*
 * Feeds key files to ParseKeyFile as text and checks the keys it returns or the start of the error
 * it throws. A line ends with its key, and what stands before the key is the label. Blank lines
 * and lines starting with # give no key but still count in line numbers. Errors must not repeat
 * the line, since it may hold a key.
 */
#include <gtest/gtest.h>

#include "kb_link_decoder.h"

namespace {

using KbLinkDecoder::LinkKey;

// Found from this file's tests but not from inside gtest's templates, so the keys are compared
// within EXPECT_TRUE.
bool operator==(const LinkKey& a, const LinkKey& b) { return a.label == b.label && a.key == b.key; }

TEST(ParseKeyFile, ReadsKeysInOrderWithTheirLabels) {
    const std::vector<LinkKey> keys = KbLinkDecoder::ParseKeyFile(
        "# keys of the service\r\n"
        "production 2024  0123456789ABCDEF\r\n"
        "\n"
        "   FEDCBA9876543210   \n"
        "\tstaging\t00112233445566FF");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_TRUE(keys[0] == (LinkKey{"production 2024", "0123456789ABCDEF"}));
    EXPECT_TRUE(keys[1] == (LinkKey{"key 2", "FEDCBA9876543210"}));
    EXPECT_TRUE(keys[2] == (LinkKey{"staging", "00112233445566FF"}));
}

TEST(ParseKeyFile, RefusesABadLineByNumberWithoutShowingIt) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"0123456789ABCDEF\nsecret 0123456789abcdef\n", "line 2: "},
        {"secret 0123456789ABCDE\n", "line 1: "},
        {"\n\nsecret 0123456789ABCDEF0\n", "line 3: "},
        {"a 0123456789ABCDEF\na FEDCBA9876543210\n", "line 2: the label is used by an earlier key"},
        {"# nothing\n\n", "the key file holds no key"},
        {"", "the key file holds no key"},
    };
    for (const auto& c : cases) {
        try {
            KbLinkDecoder::ParseKeyFile(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const KbLinkDecoder::KeyFileError& error) {
            const std::string message = error.what();
            // Searching backwards from position 0 can only match at the start, so this is a
            // starts-with test.
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            EXPECT_EQ(message.find("0123456789"), std::string::npos) << message;
            EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        }
    }
}

TEST(IsLinkKey, WantsSixteenUpperCaseHexadecimalDigits) {
    EXPECT_TRUE(KbLinkDecoder::IsLinkKey("0123456789ABCDEF"));
    for (const char* text : {"", "0123456789abcdef", "0123456789ABCDE", "0123456789ABCDEF0", "0123456789ABCDEG"}) {
        EXPECT_FALSE(KbLinkDecoder::IsLinkKey(text)) << text;
    }
}

}  // namespace
