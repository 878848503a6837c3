#include "error/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr std::uint32_t kMax = 0xFFFF'FFFFu;

TEST(GrownCapacity, HalfAgainOrWhatIsNeeded) {
    struct Case {
        std::uint32_t capacity;
        std::uint64_t needed;
        std::uint32_t grown;
    };
    const Case cases[] = {
        {0, 1, 1},
        {1, 2, 2},          // 1 + 0 is too small
        {10, 11, 15},
        {10, 30, 30},
        {11, 12, 16},       // integer halving
        {0xAAAA'AAAAu, 0xAAAA'AAABu, kMax},  // half again would pass the 32-bit range
        {kMax - 1, kMax, kMax},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KbLink::GrownCapacity(c.capacity, c.needed), c.grown) << c.capacity << " for " << c.needed;
    }
}

TEST(GrownCapacity, LengthBeyondThirtyTwoBitsIsRefused) {
    EXPECT_THROW(KbLink::GrownCapacity(kMax, std::uint64_t{kMax} + 1), std::bad_alloc);
    EXPECT_THROW(KbLink::GrownCapacity(0, ~std::uint64_t{0}), std::bad_alloc);
}

std::string Content(const KbLink::ByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Length());
}

TEST(ByteBuffer, StartsEmpty) {
    const KbLink::ByteBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.Capacity(), 0u);
}

TEST(ByteBuffer, GrowsByHalfAndKeepsWhatItHolds) {
    KbLink::ByteBuffer buffer;
    std::string expected;
    struct Step {
        const char* bytes;
        std::uint32_t capacity;
    };
    const Step steps[] = {{"a", 1}, {"b", 2}, {"cd", 4}, {"e", 6}, {"fghijklmn", 14}, {"o", 21}, {"p", 21}, {"qrstuv", 31}};
    for (const Step& step : steps) {
        buffer.Append(step.bytes, std::char_traits<char>::length(step.bytes));
        expected += step.bytes;
        EXPECT_EQ(Content(buffer), expected);
        EXPECT_EQ(buffer.Capacity(), step.capacity) << "after " << expected;
    }
}

TEST(ByteBuffer, ReserveAvoidsGrowing) {
    KbLink::ByteBuffer buffer;
    buffer.Reserve(64);
    buffer.Append("abc", 3);
    const std::uint8_t* data = buffer.Data();
    buffer.Append(std::string(61, 'x').data(), 61);
    EXPECT_EQ(buffer.Data(), data);
    EXPECT_EQ(buffer.Capacity(), 64u);
    buffer.Reserve(8);
    EXPECT_EQ(buffer.Capacity(), 64u);
}

// A blob that fits the caller's room never leaves it, one that does not moves to
// the heap with what it held, and the room is wiped either way: it held the
// error's texts.
TEST(ByteBuffer, StartsInTheCallersRoomAndLeavesItWiped) {
    std::uint8_t room[8];
    std::memset(room, 0x5A, sizeof room);
    {
        KbLink::ByteBuffer buffer(room, sizeof room);
        buffer.Append("abcdefgh", 8);
        EXPECT_EQ(buffer.Data(), room);
        EXPECT_EQ(buffer.Capacity(), 8u);
        KbLink::ByteBuffer moved = std::move(buffer);
        EXPECT_EQ(moved.Data(), room);
        EXPECT_EQ(Content(moved), "abcdefgh");
        EXPECT_EQ(moved.Release(), nullptr);  // nothing of its own to hand over
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(room), sizeof room), std::string(sizeof room, '\0'));

    std::memset(room, 0x5A, sizeof room);
    KbLink::ByteBuffer buffer(room, sizeof room);
    buffer.Append("abcdef", 6);
    buffer.Append("ghijk", 5);
    EXPECT_NE(buffer.Data(), room);
    EXPECT_EQ(buffer.Capacity(), 12u);
    EXPECT_EQ(Content(buffer), "abcdefghijk");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(room), 6), std::string(6, '\0'));
}

// The writer asks for room of a text's exact length and writes it there; the
// content is as if the bytes had been appended.
TEST(ByteBuffer, ExtendGrowsAsAppendDoesAndHandsOutTheRoom) {
    KbLink::ByteBuffer buffer;
    buffer.Append("abcd", 4);
    std::uint8_t* room = buffer.Extend(9);
    EXPECT_EQ(buffer.Capacity(), 13u);  // 4 + 2 is too small
    EXPECT_EQ(buffer.Length(), 13u);
    std::memcpy(room, "efghijklm", 9);
    EXPECT_EQ(Content(buffer), "abcdefghijklm");
    buffer.Append("n", 1);
    EXPECT_EQ(Content(buffer), "abcdefghijklmn");
    EXPECT_EQ(buffer.Capacity(), 19u);
    EXPECT_THROW(buffer.Extend(kMax), std::bad_alloc);
    EXPECT_EQ(Content(buffer), "abcdefghijklmn");
}

TEST(ByteBuffer, LengthThatWouldPassThirtyTwoBitsIsRefusedAndChangesNothing) {
    KbLink::ByteBuffer buffer;
    buffer.Append("ab", 2);
    // The count is checked before any byte is read, so the short source is never touched.
    EXPECT_THROW(buffer.Append("x", kMax - 1), std::bad_alloc);
    if (sizeof(std::size_t) > 4) {
        EXPECT_THROW(buffer.Append("x", static_cast<std::size_t>(std::uint64_t{1} << 32)), std::bad_alloc);
    }
    EXPECT_EQ(Content(buffer), "ab");
    EXPECT_EQ(buffer.Capacity(), 2u);
}

TEST(ByteBuffer, ReleaseHandsOverTheArray) {
    KbLink::ByteBuffer buffer;
    buffer.Append("abc", 3);
    const std::uint8_t* data = buffer.Data();
    const std::unique_ptr<std::uint8_t[]> bytes = buffer.Release();
    EXPECT_EQ(bytes.get(), data);
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.Capacity(), 0u);

    KbLink::ByteBuffer moved;
    moved.Append("z", 1);
    KbLink::ByteBuffer target = std::move(moved);
    EXPECT_EQ(Content(target), "z");
    EXPECT_EQ(moved.Length(), 0u);
}

}  // namespace
