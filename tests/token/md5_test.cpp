/*
 * Checks the incremental MD5 against the RFC 1321 suite and OpenSSL's digest, with the input
 * passed whole or in random pieces. Each digest takes a context through init, any number of
 * updates and one final call. The last two tests look inside the context itself, at its wiping and
 * its byte counter.
 */
#include "token/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "support/link_reading.h"

namespace {

// Feeds the given pieces in order and then whatever is left, which may be nothing. The pieces must
// not add up to more than the data, or the length of the rest would wrap around.
std::string Digest(const std::string& data, const std::vector<std::size_t>& pieces = {}) {
    KbLink::Md5Context context;
    KbLink::Md5Init(context);
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        KbLink::Md5Update(context, data.data() + at, piece);
        at += piece;
    }
    KbLink::Md5Update(context, data.data() + at, data.size() - at);
    std::uint8_t digest[KbLink::Md5DigestSize];
    KbLink::Md5Final(context, digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string OpenSslDigest(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

struct Vector {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321Vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesRfc1321TestSuite) {
    for (const Vector& vector : kRfc1321Vectors) {
        EXPECT_EQ(KbLinkTest::Hex(Digest(vector.input)), vector.digest) << "input \"" << vector.input << "\"";
    }
}

// MD5 appends a 0x80 byte and an 8-byte length, so 55 bytes still fit one block (55 + 1 + 8 = 64)
// while 56 need a second. The range crosses that edge and the block edge several times.
TEST(Md5, MatchesOpenSslOnEveryLengthAroundTheBlockAndPaddingEdges) {
    std::mt19937 random(1321);
    for (std::size_t length = 0; length <= 300; ++length) {
        std::string data(length, '\0');
        for (char& c : data) c = static_cast<char>(random());
        EXPECT_EQ(KbLinkTest::Hex(Digest(data)), KbLinkTest::Hex(OpenSslDigest(data))) << "length " << length;
    }
}

TEST(Md5, GivesTheSameDigestWhateverThePiecesTheInputArrivesIn) {
    std::mt19937 random(64);
    for (std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 65536u + 7u}) {
        std::string data(length, '\0');
        for (char& c : data) c = static_cast<char>(random());
        const std::string expected = KbLinkTest::Hex(OpenSslDigest(data));
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<std::size_t> pieces;
            std::size_t left = length;
            // Pieces are 0 to 69 bytes, so some are empty and some exceed a block. Twelve of them
            // cover at most 828 bytes; for the longest input, Digest passes the large remainder in
            // a single update.
            while (left > 0 && pieces.size() < 12) {
                const std::size_t piece = std::min<std::size_t>(left, random() % 70);
                pieces.push_back(piece);
                left -= piece;
            }
            EXPECT_EQ(KbLinkTest::Hex(Digest(data, pieces)), expected) << "length " << length << " trial " << trial;
        }
    }
}

TEST(Md5, FinalWipesTheContext) {
    KbLink::Md5Context context;
    KbLink::Md5Init(context);
    // Six bytes do not fill a block, so they have to wait in the context until the final call,
    // which must then clear them.
    KbLink::Md5Update(context, "secret", 6);
    std::uint8_t digest[KbLink::Md5DigestSize];
    KbLink::Md5Final(context, digest);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    for (std::size_t i = 0; i < sizeof context; ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(Md5, CarriesTheByteCountIntoTheHighWord) {
    KbLink::Md5Context context;
    KbLink::Md5Init(context);
    // Sets the counter by hand to avoid hashing 4 GiB. It counts bytes, low word first: 0xFFFFFFF0
    // + 64 is 0x100000030, which leaves 0x30 in the low word and carries 1 into the high one.
    context.count[0] = 0xFFFFFFF0u;
    const std::string block(64, 'x');
    KbLink::Md5Update(context, block.data(), block.size());
    EXPECT_EQ(context.count[0], 0x30u);
    EXPECT_EQ(context.count[1], 1u);
}

}  // namespace
