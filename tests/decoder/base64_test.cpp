// The decoder's base64 reader: its vector kernel against its table code and
// against OpenSSL's own base64, and the token's faults through either path.
#include "base64_into.h"
#include "token_reader.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using KbLinkDecoder::Base64Alphabet;
using KbLinkDecoder::detail::Base64BlockKernel;
using KbLinkDecoder::detail::DecodeBase64With;

constexpr Base64BlockKernel kTableCode = nullptr;

const char* NameOf(Base64Alphabet alphabet) { return alphabet == Base64Alphabet::UrlSafe ? "url-safe" : "standard"; }

// OpenSSL's encoding, moved to the URL-safe alphabet where asked.
std::string OpenSslBase64(const std::string& bytes, Base64Alphabet alphabet) {
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    if (alphabet == Base64Alphabet::UrlSafe) {
        std::replace(text.begin(), text.end(), '+', '-');
        std::replace(text.begin(), text.end(), '/', '_');
    }
    return text;
}

// A strict reader made of OpenSSL's lenient one: a text is accepted when it is
// exactly OpenSSL's encoding of what OpenSSL reads from it, which leaves each
// byte run one text, as the decoder's rule does.
std::optional<std::string> OpenSslStrictDecode(std::string text, Base64Alphabet alphabet) {
    if (alphabet == Base64Alphabet::UrlSafe) {
        // A "+" or "/" in URL-safe text is moved too, and then refused by the
        // comparison below, which is made against the text as it was.
        for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c == '+' || c == '/' ? '\x01' : c;
    }
    const std::string original = text;
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    const int read = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (read < 0) return std::nullopt;
    const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    if (static_cast<std::size_t>(read) < padding) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(read) - std::min<std::size_t>(padding, 2));
    if (OpenSslBase64(bytes, Base64Alphabet::Standard) != original) return std::nullopt;
    return bytes;
}

std::string RandomBytes(std::mt19937& random, std::size_t count) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(byte(random));
    return bytes;
}

// The kernel under test, or a skip where the processor has none.
#define REQUIRE_VECTOR_KERNEL(kernel)                                                \
    const Base64BlockKernel kernel = KbLinkDecoder::detail::VectorBase64Kernel();     \
    if (kernel == nullptr) GTEST_SKIP() << "the processor has no SSSE3"

TEST(DecodeBase64Url, ReadsTheRfc4648Vectors) {
    // RFC 4648, section 10, and the three illustrations of section 9 in the
    // URL-safe alphabet ("+" as "-"); each repeated so that the kernel reads
    // its runs, and once with a run of its "-" and "_" in front.
    struct Vector {
        const char* text;
        std::string bytes;
    };
    const Vector vectors[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"FPucA9l-", std::string("\x14\xfb\x9c\x03\xd9\x7e", 6)},
        {"FPucA9k=", std::string("\x14\xfb\x9c\x03\xd9", 5)},
        {"FPucAw==", std::string("\x14\xfb\x9c\x03", 4)},
    };
    std::string signs;
    std::string signBytes;
    std::string repeated;
    std::string repeatedBytes;
    for (int i = 0; i < 8; ++i) {
        signs += "--__";
        signBytes += "\xfb\xef\xff";
        repeated += "Zm9vYmFy";
        repeatedBytes += "foobar";
    }
    for (const Vector& vector : vectors) {
        EXPECT_EQ(KbLinkDecoder::DecodeBase64Url(vector.text), vector.bytes) << vector.text;
        EXPECT_EQ(KbLinkDecoder::DecodeBase64Url(repeated + vector.text), repeatedBytes + vector.bytes)
            << vector.text;
        EXPECT_EQ(KbLinkDecoder::DecodeBase64Url(signs + vector.text), signBytes + vector.bytes) << vector.text;
    }
}

TEST(DecodeBase64, BothPathsReadEveryLengthOfRandomBytes) {
    REQUIRE_VECTOR_KERNEL(vector);
    std::mt19937 random(20261225);
    for (const Base64Alphabet alphabet : {Base64Alphabet::UrlSafe, Base64Alphabet::Standard}) {
        for (std::size_t count = 0; count <= 300; ++count) {
            const std::string bytes = RandomBytes(random, count);
            const std::string text = OpenSslBase64(bytes, alphabet);
            EXPECT_EQ(DecodeBase64With(text, alphabet, kTableCode), bytes) << NameOf(alphabet) << ' ' << count;
            EXPECT_EQ(DecodeBase64With(text, alphabet, vector), bytes) << NameOf(alphabet) << ' ' << count;
        }
    }
}

// Each of the 256 byte values at each place of 64-character texts that end in
// no, one and two "=": the paths must agree on every one (a digit outside the
// alphabet, "=" out of place, nonzero unused bits before the padding), and so
// must the strict reader made of OpenSSL's.
TEST(DecodeBase64, BothPathsTreatEveryCharacterAtEveryPlaceAlike) {
    REQUIRE_VECTOR_KERNEL(vector);
    std::mt19937 random(64);
    for (const Base64Alphabet alphabet : {Base64Alphabet::UrlSafe, Base64Alphabet::Standard}) {
        for (const std::size_t count : {48u, 47u, 46u}) {
            const std::string sound = OpenSslBase64(RandomBytes(random, count), alphabet);
            ASSERT_EQ(sound.size(), 64u);
            int refused = 0;
            for (std::size_t place = 0; place < sound.size(); ++place) {
                for (int value = 0; value < 256; ++value) {
                    std::string text = sound;
                    text[place] = static_cast<char>(value);
                    const std::optional<std::string> expected = OpenSslStrictDecode(text, alphabet);
                    ASSERT_EQ(DecodeBase64With(text, alphabet, kTableCode), expected)
                        << NameOf(alphabet) << ' ' << count << " bytes, byte " << value << " at " << place;
                    ASSERT_EQ(DecodeBase64With(text, alphabet, vector), expected)
                        << NameOf(alphabet) << ' ' << count << " bytes, byte " << value << " at " << place;
                    refused += expected ? 0 : 1;
                }
            }
            // The 192 byte values that are no digit are refused at least
            // everywhere but in the last two places, where "=" may be padding.
            EXPECT_GE(refused, 62 * 192) << NameOf(alphabet) << ' ' << count;
        }
    }
}

// The kernel's scratch bytes stay inside the room a caller gives, whatever the
// length: the bytes behind the room are left as they were.
TEST(DecodeBase64UrlInto, WritesNothingBehindItsRoom) {
    std::mt19937 random(12);
    for (std::size_t count = 0; count <= 300; ++count) {
        const std::string bytes = RandomBytes(random, count);
        std::vector<char> out(count + 16, '\x5A');
        ASSERT_EQ(KbLinkDecoder::detail::DecodeBase64UrlInto(OpenSslBase64(bytes, Base64Alphabet::UrlSafe),
                                                             out.data(), count),
                  count);
        EXPECT_EQ(std::string(out.data(), count), bytes) << count;
        EXPECT_EQ(std::string(out.data() + count, 16), std::string(16, '\x5A')) << count;
    }
}

struct Outcome {
    std::string cipher;
    std::optional<KbLinkDecoder::DecodeFault> fault;
    std::string message;
    bool operator==(const Outcome& other) const {
        return cipher == other.cipher && fault == other.fault && message == other.message;
    }
};

Outcome CiphertextOutcome(const std::string& token, Base64BlockKernel kernel) {
    try {
        return {KbLinkDecoder::detail::CiphertextOf(token, kernel), std::nullopt, ""};
    } catch (const KbLinkDecoder::DecodeError& error) {
        return {"", error.fault(), error.what()};
    }
}

std::string Md5(const std::string& bytes) {
    std::string digest(16, '\0');
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_md5(), nullptr);
    return digest;
}

// A token of two blocks and its trailer is 64 characters: every byte value at
// every place gives the same ciphertext or the same fault and message.
TEST(CiphertextOf, NamesTheSameFaultThroughEitherPath) {
    REQUIRE_VECTOR_KERNEL(vector);
    std::mt19937 random(7);
    const std::string cipher = RandomBytes(random, 32);
    const std::string sound = OpenSslBase64(cipher + Md5(cipher), Base64Alphabet::UrlSafe);
    ASSERT_EQ(sound.size(), 64u);
    ASSERT_EQ(CiphertextOutcome(sound, vector).cipher, cipher);
    int faults = 0;
    for (std::size_t place = 0; place < sound.size(); ++place) {
        for (int value = 0; value < 256; ++value) {
            std::string token = sound;
            token[place] = static_cast<char>(value);
            const Outcome table = CiphertextOutcome(token, kTableCode);
            ASSERT_EQ(CiphertextOutcome(token, vector), table) << "byte " << value << " at " << place << ": "
                                                                << table.message;
            faults += table.fault ? 1 : 0;
        }
    }
    // Every change but the sound character itself is refused.
    EXPECT_EQ(faults, 64 * 255);
}

}  // namespace
