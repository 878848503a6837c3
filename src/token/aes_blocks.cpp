#include "token/aes_blocks.h"

#include <cstring>

#include "token/settings.h"

namespace KbLink {
namespace detail {
namespace {

#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
// The service decrypts single ECB blocks under the link key; the block
// interface says exactly that, so we keep it although OpenSSL 3 deprecates it,
// and the AES-NI rounds run over the very schedule it builds.
AES_KEY ExpandKey(const std::uint8_t* key) {
    AES_KEY expanded;
    AES_set_encrypt_key(key, 128, &expanded);
    return expanded;
}

// The key is expanded once per process: it is part of the program, so the
// schedule kept in memory tells nothing the program does not.
const AES_KEY& LinkKeySchedule() {
    static const AES_KEY schedule = ExpandKey(LinkKey);
    return schedule;
}

void EncryptWithAesEncrypt(std::uint8_t* bytes, std::size_t blocks) {
    const AES_KEY& schedule = LinkKeySchedule();
    for (std::size_t i = 0; i < blocks; ++i, bytes += AesBlockSize) {
        AES_encrypt(bytes, bytes, &schedule);
    }
}
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

constexpr int kAes128Rounds = 10;

// A round key's bytes from four words of the schedule, each as a big-endian load
// would have read them.
void StoreBigEndianWords(const std::uint32_t* words, std::uint8_t* out) {
    for (int i = 0; i < 4; ++i) {
        out[4 * i] = static_cast<std::uint8_t>(words[i] >> 24);
        out[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 16);
        out[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 8);
        out[4 * i + 3] = static_cast<std::uint8_t>(words[i]);
    }
}

// The link key may read the same in both layouts (a key of four-character
// palindromes), so the layout is told from a key of 16 distinct bytes.
std::optional<ScheduleLayout> ProbeLayout() {
    std::uint8_t key[AesBlockSize];
    for (std::size_t i = 0; i < AesBlockSize; ++i) key[i] = static_cast<std::uint8_t>(i);
    const AES_KEY schedule = ExpandKey(key);
    for (const ScheduleLayout layout : {ScheduleLayout::kBigEndianWords, ScheduleLayout::kBytes}) {
        const std::optional<AesRoundKeys> keys = RoundKeysOf(schedule, layout);
        if (keys && std::memcmp(keys->bytes[0], key, AesBlockSize) == 0) {
            return layout;
        }
    }
    return std::nullopt;
}

const std::optional<AesRoundKeys>& LinkRoundKeys() {
    static const std::optional<AesRoundKeys> keys = [] {
        const std::optional<ScheduleLayout> layout = LayoutOfSchedules();
        return layout ? RoundKeysOf(LinkKeySchedule(), *layout) : std::nullopt;
    }();
    return keys;
}

void EncryptWithAesNi(std::uint8_t* bytes, std::size_t blocks) {
    static const AesRoundsKernel rounds = AesNiRoundsKernel();
    rounds(*LinkRoundKeys(), bytes, blocks);
}

// The kernel for this process, chosen on first use.
AesBlocksKernel FastestKernel() {
    static const AesBlocksKernel kernel = CheckedAesBlocksKernel(VectorAesBlocksKernel());
    return kernel;
}

}  // namespace

std::optional<ScheduleLayout> LayoutOfSchedules() {
    static const std::optional<ScheduleLayout> layout = ProbeLayout();
    return layout;
}

std::optional<AesRoundKeys> RoundKeysOf(const AES_KEY& schedule, ScheduleLayout layout) {
    if (schedule.rounds != kAes128Rounds) {
        return std::nullopt;
    }
    AesRoundKeys keys;
    if (layout == ScheduleLayout::kBytes) {
        std::memcpy(keys.bytes, schedule.rd_key, sizeof keys.bytes);
        return keys;
    }
    for (int round = 0; round <= kAes128Rounds; ++round) {
        StoreBigEndianWords(schedule.rd_key + 4 * round, keys.bytes[round]);
    }
    return keys;
}

AesBlocksKernel PortableAesBlocksKernel() { return EncryptWithAesEncrypt; }

AesBlocksKernel VectorAesBlocksKernel() {
    return AesNiRoundsKernel() != nullptr && LinkRoundKeys().has_value() ? EncryptWithAesNi : nullptr;
}

// A schedule read in the wrong layout, or rounds that are not AES, give another
// block than AES_encrypt does for one block of distinct bytes.
AesBlocksKernel CheckedAesBlocksKernel(AesBlocksKernel candidate) {
    if (candidate == nullptr) {
        return EncryptWithAesEncrypt;
    }
    std::uint8_t expected[AesBlockSize];
    for (std::size_t i = 0; i < AesBlockSize; ++i) expected[i] = static_cast<std::uint8_t>(0xF1 * i + 0x3C);
    std::uint8_t got[AesBlockSize];
    std::memcpy(got, expected, AesBlockSize);
    EncryptWithAesEncrypt(expected, 1);
    candidate(got, 1);
    return std::memcmp(got, expected, AesBlockSize) == 0 ? candidate : EncryptWithAesEncrypt;
}

}  // namespace detail

void EncryptLinkBlocks(std::uint8_t* bytes, std::size_t length) {
    detail::FastestKernel()(bytes, length / AesBlockSize);
}

}  // namespace KbLink
