#include "token/base64url.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

namespace {

std::string Encode(const std::string& bytes) { return KbLink::EncodeBase64Url(bytes.data(), bytes.size()); }

struct Vector {
    std::string input;
    std::string encoded;
};

TEST(Base64Url, MatchesRfc4648VectorsWithPaddingKept) {
    const Vector vectors[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xFB\xEF\xFF", "--__"}, {"\xFF", "_w=="}, {"\xFB\xF0", "-_A="},
    };
    for (const Vector& vector : vectors) {
        EXPECT_EQ(Encode(vector.input), vector.encoded) << "input of " << vector.input.size() << " bytes";
    }
}

// OpenSSL's standard-alphabet encoder, with the two URL-safe replacements.
std::string OpenSslEncode(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

TEST(Base64Url, MatchesOpenSslOnRandomBytes) {
    std::mt19937 random(4648);
    for (std::size_t length = 0; length < 200; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        EXPECT_EQ(Encode(bytes), OpenSslEncode(bytes)) << "length " << length;
    }
}

TEST(Base64Url, AppendKeepsWhatIsAlreadyThere) {
    std::string out = "prefix:";
    KbLink::AppendBase64Url("foo", 3, out);
    EXPECT_EQ(out, "prefix:Zm9v");
}

TEST(Base64Url, LengthIsFourCharactersPerStartedGroup) {
    for (std::size_t count = 0; count < 10; ++count) {
        EXPECT_EQ(Encode(std::string(count, 'a')).size(), KbLink::Base64UrlLength(count)) << count;
    }
}

}  // namespace
