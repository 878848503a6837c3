// The growable byte array the error blob is written into.
#ifndef KB_LINK_ERROR_BYTE_BUFFER_H
#define KB_LINK_ERROR_BYTE_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KbLink {

// The capacity after growing from `capacity` so that `needed` bytes fit: half as
// much again, or exactly `needed` if that is still too small. Lengths are 32-bit,
// so a `needed` beyond 2^32 - 1 throws std::bad_alloc rather than wrapping, and
// growth stops at 2^32 - 1.
std::uint32_t GrownCapacity(std::uint32_t capacity, std::uint64_t needed);

// An owned byte array with its used length and capacity; empty at start.
class ByteBuffer {
public:
    ByteBuffer() noexcept = default;
    // Starts in `capacity` bytes of the caller's room, such as an array on its
    // stack, and moves to the heap only when it must grow beyond them: a blob of
    // a typical size then costs no allocation. The room must outlive the buffer
    // and every buffer it is moved into; it is wiped like heap storage.
    ByteBuffer(std::uint8_t* room, std::uint32_t capacity) noexcept : room_(room), capacity_(capacity) {}
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    // The bytes are wiped before the array is freed: a blob holds the texts of an error.
    ~ByteBuffer();

    // Copies `count` bytes to the end. If the array must grow and the allocation
    // fails, std::bad_alloc leaves the buffer as it was.
    void Append(const void* bytes, std::size_t count);
    void AppendByte(std::uint8_t byte) { Append(&byte, 1); }

    // Adds `count` bytes for the caller to write, growing as Append does, and
    // returns where they start.
    std::uint8_t* Extend(std::size_t count);

    // Makes room for `capacity` bytes in all, so that appends up to it do not grow
    // the array again.
    void Reserve(std::uint32_t capacity);

    // The same for room that is only worth having: when the allocation fails, the
    // buffer stays as it was and the answer is false.
    bool TryReserve(std::uint32_t capacity) noexcept;

    const std::uint8_t* Data() const noexcept { return room_; }
    std::uint32_t Length() const noexcept { return length_; }
    std::uint32_t Capacity() const noexcept { return capacity_; }

    // Hands the heap array to the caller and leaves the buffer empty; a buffer
    // still in the caller's room has none to hand over and answers null. For the
    // tests: only kb_link_internal defines it.
    std::unique_ptr<std::uint8_t[]> Release() noexcept;

private:
    void Grow(std::uint32_t capacity);
    void MoveInto(std::unique_ptr<std::uint8_t[]> grown, std::uint32_t capacity) noexcept;
    // Overwrites the bytes that may hold part of an error: those up to the
    // length, which never shrinks. Room reserved and never written is not touched.
    void Wipe() noexcept;

    std::unique_ptr<std::uint8_t[]> bytes_;  // the heap array, once there is one
    std::uint8_t* room_ = nullptr;           // where the bytes are: that array, or the caller's room
    std::uint32_t length_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace KbLink

#endif  // KB_LINK_ERROR_BYTE_BUFFER_H
