/*
 * Checks AES-128 block encryption against published vectors and OpenSSL's EVP interface, from the
 * round keys up to the finished token. Hex text becomes raw bytes, a kernel encrypts them in
 * place, and results are compared as hex so that a mismatch can be read. The first tests feed an
 * OpenSSL key schedule through its layout into the AES-NI rounds; the next run whole kernels,
 * which take no key argument and work under the link key. The last one covers how a kernel is
 * chosen. Tests that depend on AES-NI or on one particular link key skip themselves without it.
 */
#include "token/aes_blocks.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kb_link_decoder.h"
#include "support/link_reading.h"
#include "token/link_token.h"
#include "token/settings.h"

namespace {

using KbLink::detail::AesBlocksKernel;
using KbLink::detail::AesRoundKeys;
using KbLink::detail::ScheduleLayout;

// Takes two digits a step, so "0a10" gives the bytes 0x0A and 0x10. An odd last digit is dropped,
// and std::stoi throws on a pair that does not start with a hex digit.
std::string FromHex(const char* hex) {
    std::string bytes;
    for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return bytes;
}

const std::uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
AES_KEY ScheduleOf(const std::string& key) {
    AES_KEY schedule;
    AES_set_encrypt_key(Bytes(key), 128, &schedule);
    return schedule;
}
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

// AES-128-ECB without padding by OpenSSL's EVP interface, the reference here.
std::string EncryptWithEvp(const std::string& plain, const std::string& key) {
    // One spare block, as EVP asks for room beyond the input; the resize below cuts the text to
    // what was written.
    std::string cipher(plain.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, Bytes(key), nullptr);
    // With padding off and whole blocks as input, the update call delivers all the ciphertext and
    // no final call is needed. A length that is not a multiple of 16 would lose its last part
    // here.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &written, Bytes(plain),
                      static_cast<int>(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    cipher.resize(static_cast<std::size_t>(written));
    return cipher;
}

std::string DecryptWithEvp(const std::string& cipher, const std::string& key) {
    std::string plain(cipher.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, Bytes(key), nullptr);
    // Needed before the update: with padding on, EVP holds back the last block for a final call,
    // and the plaintext would come out 16 bytes short.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &written, Bytes(cipher),
                      static_cast<int>(cipher.size()));
    EVP_CIPHER_CTX_free(ctx);
    plain.resize(static_cast<std::size_t>(written));
    return plain;
}

std::string LinkKeyText() { return std::string(reinterpret_cast<const char*>(KbLink::LinkKey), KbLink::LinkKeySize); }

// The portable kernel is always in the list and the vector one only where it is offered, so the
// tests still check something on any processor. The names go into the failure messages.
std::vector<std::pair<std::string, AesBlocksKernel>> Kernels() {
    std::vector<std::pair<std::string, AesBlocksKernel>> kernels{
        {"AES_encrypt", KbLink::detail::PortableAesBlocksKernel()}};
    if (KbLink::detail::VectorAesBlocksKernel() != nullptr) {
        kernels.emplace_back("AES-NI", KbLink::detail::VectorAesBlocksKernel());
    }
    return kernels;
}

// Encrypts with `kernel` a copy of `plain` placed `offset` bytes into a buffer,
// so that unaligned blocks are tried too; the bytes around it must stay.
std::string EncryptWith(AesBlocksKernel kernel, const std::string& plain, std::size_t offset = 0) {
    // Guard bytes of 0x5A lie on both sides of the text. With an offset of 3 and 32 bytes of text
    // the area is 51 bytes: the text fills 3 to 34, the guards 0 to 2 and 35 to 50.
    std::string area(offset + plain.size() + 16, '\x5A');
    plain.copy(area.data() + offset, plain.size());
    // The kernel counts in blocks, not bytes, so the text must be a multiple of 16 long; a
    // remainder would stay unencrypted.
    kernel(reinterpret_cast<std::uint8_t*>(area.data() + offset), plain.size() / 16);
    EXPECT_EQ(area.substr(0, offset), std::string(offset, '\x5A'));
    EXPECT_EQ(area.substr(offset + plain.size()), std::string(16, '\x5A'));
    return area.substr(offset, plain.size());
}

// Known answers: FIPS-197 appendix C.1 and the ECB-AES128 example of NIST SP
// 800-38A (F.1.1), four blocks of one run.
struct Vector {
    const char* name;
    const char* key;
    const char* plain;
    // Compared directly with the output of Hex, so it must be in lower case; the key and the
    // plaintext go through FromHex and may use either case.
    const char* cipher;
};
constexpr Vector kVectors[] = {
    {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"SP 800-38A F.1.1", "2b7e151628aed2a6abf7158809cf4f3c",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
};

TEST(AesBlocks, AesNiRoundsOverOpenSslsScheduleMatchTheKnownAnswers) {
    const KbLink::detail::AesRoundsKernel rounds = KbLink::detail::AesNiRoundsKernel();
    if (rounds == nullptr) GTEST_SKIP() << "this processor has no AES-NI";
    // The loop dereferences this optional for each vector, so the test has to stop here when no
    // layout was found.
    ASSERT_TRUE(KbLink::detail::LayoutOfSchedules().has_value());
    for (const Vector& v : kVectors) {
        const std::optional<AesRoundKeys> keys =
            KbLink::detail::RoundKeysOf(ScheduleOf(FromHex(v.key)), *KbLink::detail::LayoutOfSchedules());
        ASSERT_TRUE(keys.has_value()) << v.name;
        std::string bytes = FromHex(v.plain);
        rounds(*keys, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size() / 16);
        EXPECT_EQ(KbLinkTest::Hex(bytes), v.cipher) << v.name;
    }
}

// The last round key of the SP 800-38A key (FIPS-197 appendix A.1) in both
// layouts a schedule may hold it in: as bytes, and as big-endian words.
TEST(AesBlocks, RoundKeysAreReadInEitherLayout) {
    const std::string lastRoundKey = FromHex("d014f9a8c9ee2589e13f0cc8b6630ca6");
    AES_KEY inBytes{};
    // AES-128 has ten rounds. The count is set before the copy below, so that both schedules carry
    // it.
    inBytes.rounds = 10;
    AES_KEY inWords = inBytes;
    // A round key takes four words, so round key 10 starts at word 40.
    std::memcpy(inBytes.rd_key + 40, lastRoundKey.data(), 16);
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* b = Bytes(lastRoundKey) + 4 * i;
        // The first word becomes 0xD014F9A8, which a little-endian machine stores as a8 f9 14 d0.
        // Reading it in the wrong layout would therefore give the bytes of each word in reverse.
        inWords.rd_key[40 + i] = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    }
    const std::pair<ScheduleLayout, const AES_KEY*> cases[] = {{ScheduleLayout::kBytes, &inBytes},
                                                               {ScheduleLayout::kBigEndianWords, &inWords}};
    for (const auto& [layout, schedule] : cases) {
        const std::optional<AesRoundKeys> keys = KbLink::detail::RoundKeysOf(*schedule, layout);
        ASSERT_TRUE(keys.has_value());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys->bytes[10]), 16), lastRoundKey)
            << "layout " << static_cast<int>(layout);
    }

    // OpenSSL's own schedule, in the layout found for it, starts with the key.
    const std::string key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    ASSERT_TRUE(KbLink::detail::LayoutOfSchedules().has_value());
    const std::optional<AesRoundKeys> keys =
        KbLink::detail::RoundKeysOf(ScheduleOf(key), *KbLink::detail::LayoutOfSchedules());
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys->bytes[0]), 16), key);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys->bytes[10]), 16), lastRoundKey);

    // Everything but the round count is as in the schedule accepted above, so the count alone must
    // cause the refusal.
    AES_KEY longer = inBytes;
    longer.rounds = 12;  // AES-192
    EXPECT_FALSE(KbLink::detail::RoundKeysOf(longer, ScheduleLayout::kBytes).has_value());
}

// Every length a query text pads to from 0 to 300 bytes, through each kernel,
// aligned and not, against EVP's AES-128-ECB under the link key.
TEST(AesBlocks, EveryKernelGivesEvpsCiphertextAtEveryLength) {
    std::mt19937 random(197);
    for (const auto& [name, kernel] : Kernels()) {
        std::cout << "[ kernel   ] " << name << "\n";
        for (std::size_t length = 0; length <= 300; ++length) {
            // Rounds up to whole blocks: 0 stays 0, 1 to 16 give 16, and 17 gives 32. The bytes
            // past the length stay zero, like the padding of a query.
            std::string plain((length + 15) / 16 * 16, '\0');
            for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<char>(random());
            const std::string expected = EncryptWithEvp(plain, LinkKeyText());
            ASSERT_EQ(KbLinkTest::Hex(EncryptWith(kernel, plain)), KbLinkTest::Hex(expected))
                << name << ", length " << length;
            // The offset runs from 1 to 15 and is never 0: length 14 gives 15, length 15 gives 1
            // again.
            ASSERT_EQ(KbLinkTest::Hex(EncryptWith(kernel, plain, 1 + length % 15)), KbLinkTest::Hex(expected))
                << name << ", length " << length << ", unaligned";
        }
    }
}

// The same lengths through the kernel this process chose, as a token carries them.
TEST(AesBlocks, EncryptQueryCarriesEvpsCiphertextAtEveryLength) {
    // Starts at 1 because an empty query gives an empty token, which has no trailer to cut off
    // below.
    for (std::size_t length = 1; length <= 300; ++length) {
        std::string query(length, '\0');
        // Gives characters from '!' to 'z', never zero, so the text stays distinct from its
        // padding; adding the length shifts the pattern from one query to the next.
        for (std::size_t i = 0; i < length; ++i) query[i] = static_cast<char>('!' + (i * 31 + length) % 90);
        std::string token = query;
        KbLink::EncryptQuery(token);
        const std::string sealed = *KbLinkDecoder::DecodeBase64Url(token);
        query.resize((length + 15) / 16 * 16, '\0');
        // The last 16 bytes are the MD5 trailer and not ciphertext. A query of 17 bytes seals to
        // 48: two blocks and the trailer.
        ASSERT_EQ(KbLinkTest::Hex(sealed.substr(0, sealed.size() - 16)),
                  KbLinkTest::Hex(EncryptWithEvp(query, LinkKeyText())))
            << "query of " << length;
    }
}

// Each reference link's ciphertext, decrypted by EVP, is what each kernel makes
// of the plaintext again.
TEST(AesBlocks, EveryKernelRemakesTheReferenceLinksCiphertext) {
    constexpr const char* kReferenceKey = "0123456789ABCDEF";
    // The stored ciphertext depends on the key, so under another link key the kernels could not
    // reproduce it.
    if (LinkKeyText() != kReferenceKey) GTEST_SKIP() << "built with a link key other than the reference links'";
    std::size_t links = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KB_LINK_REFERENCE_DIR)) {
        if (entry.path().extension() != ".link") continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::string link{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        while (!link.empty() && (link.back() == '\n' || link.back() == '\r')) link.pop_back();
        // The token follows the last slash, and the URL-safe alphabet has none of its own. Without
        // a slash, rfind gives npos, adding 1 wraps it to 0, and the whole text is taken.
        const std::string sealed = *KbLinkDecoder::DecodeBase64Url(link.substr(link.rfind('/') + 1));
        const std::string cipher = sealed.substr(0, sealed.size() - 16);
        const std::string plain = DecryptWithEvp(cipher, kReferenceKey);
        for (const auto& [name, kernel] : Kernels()) {
            EXPECT_EQ(KbLinkTest::Hex(EncryptWith(kernel, plain)), KbLinkTest::Hex(cipher)) << name << ", " << entry.path().filename();
        }
        ++links;
    }
    // Without this count, a directory holding no links would let the test pass with nothing
    // compared.
    EXPECT_GE(links, 8u);
}

// The choice keeps a kernel only if it encrypts a block as AES_encrypt does.
TEST(AesBlocks, TheChoiceFallsBackToAesEncryptOnAWrongBlock) {
    const AesBlocksKernel portable = KbLink::detail::PortableAesBlocksKernel();
    // Correct except for one bit in the last byte of the first block, so a check that compared
    // only part of the block would miss it. It fetches the portable kernel again because only a
    // lambda without captures converts to a function pointer.
    const AesBlocksKernel wrong = [](std::uint8_t* bytes, std::size_t blocks) {
        KbLink::detail::PortableAesBlocksKernel()(bytes, blocks);
        bytes[15] ^= 1;
    };
    const AesBlocksKernel leavesTheBlock = [](std::uint8_t*, std::size_t) {};
    EXPECT_EQ(KbLink::detail::CheckedAesBlocksKernel(nullptr), portable);
    EXPECT_EQ(KbLink::detail::CheckedAesBlocksKernel(wrong), portable);
    EXPECT_EQ(KbLink::detail::CheckedAesBlocksKernel(leavesTheBlock), portable);
    EXPECT_EQ(KbLink::detail::CheckedAesBlocksKernel(portable), portable);
    // The portable kernel's own result looks the same whether it was kept or fallen back to. Only
    // this case shows that another kernel survives the check.
    if (KbLink::detail::VectorAesBlocksKernel() != nullptr) {
        EXPECT_EQ(KbLink::detail::CheckedAesBlocksKernel(KbLink::detail::VectorAesBlocksKernel()),
                  KbLink::detail::VectorAesBlocksKernel());
    }
}

}  // namespace
