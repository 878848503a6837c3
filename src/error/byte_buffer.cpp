/*
 * Grows a byte array by allocating a larger block, copying the used bytes across and wiping the
 * old storage before letting go of it. Append and Extend size the block through GrownCapacity,
 * while Reserve and TryReserve take the capacity they are given. Each growth ends in MoveInto,
 * which leaves the length alone.
 */
#include "error/byte_buffer.h"

#include <openssl/crypto.h>

#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace KbLink {
namespace {

constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::uint32_t GrownCapacity(std::uint32_t capacity, std::uint64_t needed) {
    if (needed > kMaxLength) {
        throw std::bad_alloc();
    }
    // Summed in 64 bits, so a large capacity cannot wrap. From 512, a need of 513 gives 768, and a
    // need of 1000 gives 1000.
    std::uint64_t grown = std::uint64_t{capacity} + capacity / 2;
    if (grown < needed) {
        grown = needed;
    }
    // `needed` fits, so stopping at the largest length still holds it.
    return static_cast<std::uint32_t>(grown < kMaxLength ? grown : kMaxLength);
}

ByteBuffer::~ByteBuffer() { Wipe(); }

// The source's length must drop to zero: its destructor would otherwise wipe caller's room that
// this buffer now uses.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      room_(std::exchange(other.room_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    // Must come before the next line, which frees the old heap array.
    Wipe();
    bytes_ = std::move(other.bytes_);
    room_ = std::exchange(other.room_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
}

void ByteBuffer::Append(const void* bytes, std::size_t count) {
    // Compared in 64 bits, so that neither the sum nor a count beyond 32 bits wraps.
    const std::uint64_t needed = std::uint64_t{length_} + std::uint64_t{count};
    if (needed > capacity_) {
        Grow(GrownCapacity(capacity_, needed));
    }
    // An empty buffer may have a null room, which memcpy must not be given even for zero bytes.
    if (count != 0) {
        std::memcpy(room_ + length_, bytes, count);
        length_ = static_cast<std::uint32_t>(needed);
    }
}

std::uint8_t* ByteBuffer::Extend(std::size_t count) {
    const std::uint64_t needed = std::uint64_t{length_} + std::uint64_t{count};
    if (needed > capacity_) {
        Grow(GrownCapacity(capacity_, needed));
    }
    // Taken after any growth, and valid only until the next one. The length already counts these
    // bytes, though they are not yet written.
    std::uint8_t* const start = room_ + length_;
    length_ = static_cast<std::uint32_t>(needed);
    return start;
}

void ByteBuffer::Reserve(std::uint32_t capacity) {
    if (capacity > capacity_) {
        Grow(capacity);
    }
}

bool ByteBuffer::TryReserve(std::uint32_t capacity) noexcept {
    if (capacity <= capacity_) {
        return true;
    }
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[capacity]);
    if (!grown) {
        return false;
    }
    MoveInto(std::move(grown), capacity);
    return true;
}

void ByteBuffer::Wipe() noexcept {
    if (length_ != 0) {
        // Unlike a plain memset before a free, this call is not optimised away.
        OPENSSL_cleanse(room_, length_);
    }
}

void ByteBuffer::Grow(std::uint32_t capacity) {
    // Not value-initialised: every byte up to the length is written before it is read.
    MoveInto(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]), capacity);
}

void ByteBuffer::MoveInto(std::unique_ptr<std::uint8_t[]> grown, std::uint32_t capacity) noexcept {
    if (length_ != 0) {
        std::memcpy(grown.get(), room_, length_);
    }
    // room_ still points at the old storage here, so this has to follow the copy and precede the
    // reassignment.
    Wipe();
    bytes_ = std::move(grown);
    room_ = bytes_.get();
    capacity_ = capacity;
}

}  // namespace KbLink
