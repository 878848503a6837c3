#include "token/link_token.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "support/link_reading.h"
#include "token/settings.h"

namespace {

std::string Token(std::string text) {
    KbLink::EncryptQuery(text);
    return text;
}

std::string QueryOfLength(std::size_t length) {
    std::mt19937 random(static_cast<unsigned>(length));
    std::string text(length, '\0');
    // Printable and never zero, so stripping the zero padding gives the text back.
    for (char& c : text) c = static_cast<char>('!' + random() % 90);
    return text;
}

// The raw plaintext of a token, padding included, by OpenSSL's EVP decryption.
std::string DecryptWithEvp(const std::string& token) {
    const std::string sealed = *KbLinkDecoder::DecodeBase64Url(token);
    const std::string cipher = sealed.substr(0, sealed.size() - 16);
    std::string plain(cipher.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, KbLink::LinkKey, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &written,
                      reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
    EVP_CIPHER_CTX_free(ctx);
    plain.resize(static_cast<std::size_t>(written));
    return plain;
}

TEST(EncryptQuery, LeavesAnEmptyTextEmpty) { EXPECT_EQ(Token(""), ""); }

TEST(EncryptQuery, TokenLengthFollowsTheBlockCount) {
    struct Case {
        std::size_t queryLength;
        std::size_t tokenLength;
        bool endsInOnePad;
    };
    const Case cases[] = {
        {1, 44, true},     {15, 44, true},     {16, 44, true},      {17, 64, false},   {32, 64, false},
        {33, 88, false}, {2032, 2732, true}, {2033, 2752, false}, {2047, 2752, false}, {2048, 2752, false},
        {2049, 2776, false}, {100000, 133356, true},
    };
    for (const Case& c : cases) {
        const std::string token = Token(QueryOfLength(c.queryLength));
        EXPECT_EQ(token.size(), c.tokenLength) << "query of " << c.queryLength;
        EXPECT_EQ(token.size(), KbLink::TokenLength(c.queryLength)) << "query of " << c.queryLength;
        EXPECT_EQ(token.back() == '=' && token[token.size() - 2] != '=', c.endsInOnePad) << "query of " << c.queryLength;
    }
}

TEST(EncryptQuery, EvpDecryptionGivesBackTheZeroPaddedText) {
    for (std::size_t length : {1u, 15u, 16u, 17u, 100u, 2032u, 2033u, 2048u, 2049u, 100000u}) {
        const std::string query = QueryOfLength(length);
        const std::string plain = DecryptWithEvp(Token(query));
        ASSERT_EQ(plain.size(), (length + 15) / 16 * 16) << "query of " << length;
        EXPECT_EQ(plain.substr(0, length), query) << "query of " << length;
        EXPECT_EQ(plain.substr(length), std::string(plain.size() - length, '\0')) << "query of " << length;
    }
}

TEST(EncryptQuery, TrailerIsTheMd5OfTheCiphertext) {
    for (std::size_t length : {16u, 2048u, 2049u}) {
        // DecryptToken checks the trailer with OpenSSL's MD5 and throws when it differs.
        EXPECT_EQ(KbLinkDecoder::DecryptToken(Token(QueryOfLength(length)), KbLinkTest::BuildKey()),
                  QueryOfLength(length));
    }
}

TEST(EncryptQuery, EqualBlocksGiveEqualCiphertextBlocks) {
    // ECB: the service decrypts each block on its own.
    const std::string sealed = *KbLinkDecoder::DecodeBase64Url(Token(std::string(32, 'a')));
    EXPECT_EQ(sealed.substr(0, 16), sealed.substr(16, 16));
}

TEST(PrefixBaseUrl, PutsTheBaseUrlInFrontOfATokenOnly) {
    std::string empty;
    KbLink::PrefixBaseUrl(empty);
    EXPECT_EQ(empty, "");

    std::string token = "abc";
    KbLink::PrefixBaseUrl(token);
    EXPECT_EQ(token, std::string(KbLink::BaseUrl) + "abc");
}

std::string SealedInTwoSteps(const std::string& query) {
    std::string expected = query;
    KbLink::EncryptQuery(expected);
    KbLink::PrefixBaseUrl(expected);
    return expected;
}

// The link is written over the query inside the string: the same text as the two
// steps one after the other, at every length around the block and group edges.
// A string without the room grows once.
TEST(SealLink, GivesTheTokenBehindTheBaseUrl) {
    for (std::size_t length = 0; length <= 300; ++length) {
        std::string link = QueryOfLength(length);
        KbLink::SealLink(link);
        ASSERT_EQ(link, SealedInTwoSteps(QueryOfLength(length))) << "query of " << length;
    }
    std::string link = QueryOfLength(5000);
    link.shrink_to_fit();
    KbLink::SealLink(link);
    EXPECT_EQ(link, SealedInTwoSteps(QueryOfLength(5000)));
}

// A query text written where OpenQueryText says, behind what the string held,
// seals to the same link, in the storage that OpenQueryText gave it; a string
// that already has the room keeps its storage from the start.
TEST(OpenQueryText, TakesTheQueryWhereItIsSealed) {
    for (std::size_t length = 0; length <= 300; ++length) {
        const std::string query = QueryOfLength(length);
        const std::string expected = SealedInTwoSteps(query);
        for (std::size_t held : {std::size_t{0}, length / 3, length}) {
            std::string link = query.substr(0, held);
            char* const place = KbLink::OpenQueryText(link, length - held);
            query.copy(place, length - held, held);
            const char* const storage = link.data();
            KbLink::SealQueryText(link, length);
            ASSERT_EQ(link, expected) << "query of " << length << ", " << held << " held";
            EXPECT_EQ(link.data(), storage) << "query of " << length << ", " << held << " held";
        }
        std::string roomy;
        roomy.reserve(expected.size());
        const char* const storage = roomy.data();
        query.copy(KbLink::OpenQueryText(roomy, length), length);
        KbLink::SealQueryText(roomy, length);
        EXPECT_EQ(roomy, expected) << "query of " << length;
        EXPECT_EQ(roomy.data(), storage) << "query of " << length;
    }
}

}  // namespace
