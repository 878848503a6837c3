/*
 * Checks the URL-safe Base64 encoder, padding included, against RFC 4648 vectors and against
 * OpenSSL's encoder with two characters replaced. The same comparison is run through the public
 * call, through each kernel by name, and in place inside one buffer. Random input comes from fixed
 * seeds, so a failing length fails again on the next run.
 */
#include "token/base64url.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Encode(const std::string& bytes) { return KbLink::EncodeBase64Url(bytes.data(), bytes.size()); }

struct Vector {
    std::string input;
    std::string encoded;
};

TEST(Base64Url, MatchesRfc4648VectorsWithPaddingKept) {
    // The first rows cover each padding case; the last three reach the two characters that differ
    // from standard Base64. FB EF FF splits into the six-bit values 62, 62, 63, 63, hence "--__".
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
    // EVP_EncodeBlock also writes a terminating zero, which its result does not count. Four bytes
    // need 9 characters of room, and the resize leaves 8.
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

// Every kernel this processor offers, beside the portable one.
std::vector<std::pair<const char*, KbLink::detail::Base64UrlKernel>> Kernels() {
    std::vector<std::pair<const char*, KbLink::detail::Base64UrlKernel>> kernels{
        {"portable", KbLink::detail::PortableBase64UrlKernel()}};
    if (KbLink::detail::VectorBase64UrlKernel() != nullptr) {
        kernels.emplace_back("vector", KbLink::detail::VectorBase64UrlKernel());
    }
    return kernels;
}

// The encoder writes through a bare pointer, so the string must have its full length beforehand.
std::string EncodeWith(KbLink::detail::Base64UrlKernel kernel, const std::string& bytes) {
    std::string out(KbLink::Base64UrlLength(bytes.size()), '\0');
    KbLink::detail::EncodeBase64UrlWith(kernel, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                        out.data());
    return out;
}

// The whole-byte alphabet at every position of a run, so that each of the 64
// values reaches each lane of a kernel.
std::string EveryByteValue(std::size_t length) {
    std::string bytes(length, '\0');
    // As 37 is odd, 256 steps in a row give each byte value once. Adding i / 256 shifts the next
    // run by one, so that byte 256 is 1 where byte 0 was 0.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 37 + i / 256);
    return bytes;
}

TEST(Base64Url, EveryKernelMatchesTheRfc4648VectorsAndOpenSsl) {
    const Vector vectors[] = {{"foobar", "Zm9vYmFy"}, {"\xFB\xEF\xFF", "--__"}};
    std::mt19937 random(2024);
    for (const auto& [name, kernel] : Kernels()) {
        std::cout << "[ kernel   ] " << name << "\n";
        for (const Vector& vector : vectors) {
            EXPECT_EQ(EncodeWith(kernel, vector.input), vector.encoded) << name;
        }
        for (std::size_t length = 0; length <= 600; ++length) {
            std::string bytes(length, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            // Asserts rather than expects, so a broken kernel stops at its shortest failing length
            // instead of reporting hundreds.
            ASSERT_EQ(EncodeWith(kernel, bytes), OpenSslEncode(bytes)) << name << ", random, length " << length;
            ASSERT_EQ(EncodeWith(kernel, EveryByteValue(length)), OpenSslEncode(EveryByteValue(length)))
                << name << ", every byte value, length " << length;
        }
    }
}

TEST(Base64Url, InPlaceGivesTheSameTextAsIntoAnotherBuffer) {
    std::mt19937 random(1321);
    for (std::size_t length = 0; length <= 600; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::string area(KbLink::Base64UrlLength(length), '\x55');
        // The input has to sit at the end of the area, leaving the room in front for the longer
        // text: 4 bytes need an area of 8 and fill 4 to 7. A filler byte left unwritten would show
        // up as 'U'.
        std::copy(bytes.begin(), bytes.end(), area.end() - static_cast<std::ptrdiff_t>(length));
        KbLink::EncodeBase64UrlInPlace(area.data(), length);
        ASSERT_EQ(area, OpenSslEncode(bytes)) << "length " << length;
    }
}

TEST(Base64Url, AppendKeepsWhatIsAlreadyThere) {
    std::string out = "prefix:";
    // The count leaves out the literal's terminator; with 4, a zero byte would be encoded too.
    KbLink::AppendBase64Url("foo", 3, out);
    EXPECT_EQ(out, "prefix:Zm9v");
}

TEST(Base64Url, LengthIsFourCharactersPerStartedGroup) {
    // Counts 0 to 9 cross three group edges: 0 gives 0, 1 to 3 give 4, 4 to 6 give 8, and 7 to 9
    // give 12.
    for (std::size_t count = 0; count < 10; ++count) {
        EXPECT_EQ(Encode(std::string(count, 'a')).size(), KbLink::Base64UrlLength(count)) << count;
    }
}

}  // namespace
