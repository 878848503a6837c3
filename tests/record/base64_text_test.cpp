/*
 * Checks Base64 encoding and decoding against published vectors, by hand-made refusals and by
 * round trips. Decoding is strict, so that each byte string has exactly one accepted text.
 */
#include "base64_text.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct Vector {
    const char* bytes;
    const char* text;
};

// RFC 4648, section 10.
constexpr Vector kRfcVectors[] = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64Text, MatchesTheRfcVectors) {
    for (const Vector& vector : kRfcVectors) {
        EXPECT_EQ(KbLinkRecord::EncodeBase64(vector.bytes), vector.text) << vector.bytes;
        EXPECT_EQ(KbLinkRecord::DecodeBase64(vector.text), std::string(vector.bytes)) << vector.text;
    }
}

TEST(Base64Text, UsesTheStandardAlphabet) {
    // The bits of FB EF FF split into 62, 62, 63, 63, the two values where the URL-safe alphabet
    // differs.
    EXPECT_EQ(KbLinkRecord::EncodeBase64("\xFB\xEF\xFF"), "++//");
    EXPECT_EQ(KbLinkRecord::DecodeBase64("++//"), std::string("\xFB\xEF\xFF"));
}

TEST(Base64Text, RefusesAnythingButTheOneTextOfABytes) {
    // "Zh==" would give the same byte as "Zg==" but has leftover bits set, so it is refused.
    for (const char* text : {"Zg", "Zg=", "Z===", "Zh==", "Zm9=", "--__", "Zg==Zg==", "Zm=v", "Zm9v\n"}) {
        EXPECT_FALSE(KbLinkRecord::DecodeBase64(text)) << text;
    }
}

TEST(Base64Text, RoundTripsRandomBytes) {
    // The fixed seed repeats the same 200 strings, of 0 to 39 bytes, on each run.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 40, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        EXPECT_EQ(KbLinkRecord::DecodeBase64(KbLinkRecord::EncodeBase64(bytes)), bytes);
    }
}

}  // namespace
