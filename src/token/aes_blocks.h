// AES-128 encryption of whole blocks under the link key, each block on its own
// (ECB): with the processor's AES instructions where it has them, otherwise with
// OpenSSL's AES_encrypt. Both give the same bytes.
#ifndef KB_LINK_TOKEN_AES_BLOCKS_H
#define KB_LINK_TOKEN_AES_BLOCKS_H

#include <openssl/aes.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace KbLink {

inline constexpr std::size_t AesBlockSize = 16;

// Encrypts `length` bytes, a whole number of blocks, where they lie.
void EncryptLinkBlocks(std::uint8_t* bytes, std::size_t length);

namespace detail {

// The eleven round keys of AES-128, each as the 16 bytes the state is xored with.
struct AesRoundKeys {
    alignas(16) std::uint8_t bytes[11][16];
};

// How an AES_set_encrypt_key schedule holds a round key's 16 bytes: OpenSSL's C
// code keeps each 32-bit word as a big-endian load gives it, its x86 assembly
// keeps the bytes in their own order.
enum class ScheduleLayout { kBigEndianWords, kBytes };

// The layout of the schedules this OpenSSL builds, or nothing when it is neither.
// It is told from the schedule of a key whose words read differently either
// way, since round key 0 is the key itself.
std::optional<ScheduleLayout> LayoutOfSchedules();

// The round keys of an AES-128 schedule held in `layout`, or nothing when the
// schedule is not one of 10 rounds.
std::optional<AesRoundKeys> RoundKeysOf(const AES_KEY& schedule, ScheduleLayout layout);

// Encrypts `blocks` blocks where they lie with the AES instructions.
using AesRoundsKernel = void (*)(const AesRoundKeys& keys, std::uint8_t* bytes, std::size_t blocks);

// The AES-NI rounds, or null where the processor (or the build's target) has none.
AesRoundsKernel AesNiRoundsKernel();

// Encrypts `blocks` blocks where they lie under the link key.
using AesBlocksKernel = void (*)(std::uint8_t* bytes, std::size_t blocks);

// AES_encrypt block by block over the link key's schedule, on every processor.
AesBlocksKernel PortableAesBlocksKernel();

// The AES-NI rounds over the round keys of that same schedule, or null where
// there are no AES-NI rounds or the schedule's layout is unknown.
AesBlocksKernel VectorAesBlocksKernel();

// `candidate` when it encrypts a block as AES_encrypt does, otherwise (or when
// it is null) the portable kernel.
AesBlocksKernel CheckedAesBlocksKernel(AesBlocksKernel candidate);

}  // namespace detail
}  // namespace KbLink

#endif  // KB_LINK_TOKEN_AES_BLOCKS_H
