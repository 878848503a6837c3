/*
 * Builds the reason in a fixed buffer that stays zero-terminated between calls. Start only
 * remembers the name; the first Append with any text writes it in front. Both pieces pass through
 * AppendNow, which alone enforces the room, and after a cut it drops everything until Clear or
 * Start.
 */
#include "reason_text.h"

#include <cstring>
#include <type_traits>

namespace KbLinkC {
namespace {

// Whether `byte` continues a UTF-8 character rather than starting one.
bool IsContinuationByte(char byte) noexcept { return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u; }

}  // namespace

void ReasonText::Clear() noexcept {
    length_ = 0;
    cut_ = false;
    function_ = nullptr;
    text_[0] = '\0';
}

void ReasonText::Start(const char* function) noexcept {
    Clear();
    // Only the pointer is kept, so the name must stay valid until the first Append reads it.
    function_ = function;
}

ReasonText& ReasonText::Append(std::string_view text) noexcept {
    if (text.empty()) {
        return *this;
    }
    if (function_ != nullptr) {
        const char* const function = function_;
        function_ = nullptr;
        AppendNow(function);
        AppendNow(": ");
    }
    AppendNow(text);
    return *this;
}

void ReasonText::AppendNow(std::string_view text) noexcept {
    if (cut_) {
        return;
    }
    std::size_t kept = text.size();
    if (length_ + kept > kRoom) {
        // A host may show the text as UTF-8, so no character is cut in half.
        kept = kRoom - length_;
        // text[kept] is the first byte left out. With 507 bytes held and a two-byte character
        // next, kept drops from 1 to 0.
        while (kept > 0 && IsContinuationByte(text[kept])) {
            --kept;
        }
        cut_ = true;
    }
    std::memcpy(text_ + length_, text.data(), kept);
    length_ += kept;
    if (cut_) {
        // At most 508 bytes precede the mark, so the zero lands at index 511 at the latest.
        std::memcpy(text_ + length_, kCutMark.data(), kCutMark.size());
        length_ += kCutMark.size();
    }
    text_[length_] = '\0';
}

ReasonText& ReasonText::AppendNumber(unsigned long long number) noexcept {
    // Twenty digits fit the largest 64-bit value; they are filled from the end, and 0 still yields
    // one digit.
    char digits[20];
    std::size_t count = 0;
    do {
        digits[sizeof digits - 1 - count] = static_cast<char>('0' + number % 10);
        number /= 10;
        ++count;
    } while (number != 0);
    return Append(std::string_view(digits + sizeof digits - count, count));
}

ReasonText& ThisThreadsReason() noexcept {
    static_assert(std::is_trivially_destructible_v<ReasonText>, "a thread's reason needs no teardown");
    thread_local ReasonText reason;
    return reason;
}

}  // namespace KbLinkC
