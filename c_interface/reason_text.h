// The reason behind a status of the C interface, as kb_link_last_error hands
// it out. Each thread keeps its own in a buffer of fixed size, so that saying
// why a call was refused can never itself fail for want of memory.
#ifndef KB_LINK_C_INTERFACE_REASON_TEXT_H
#define KB_LINK_C_INTERFACE_REASON_TEXT_H

#include <cstddef>
#include <string_view>

namespace KbLinkC {

// A NUL-terminated text of fixed capacity. Appending never allocates and never
// fails: a text that does not fit is cut at a UTF-8 character boundary and
// ends in "...", and nothing more is appended after that.
class ReasonText {
public:
    // Bytes, the terminating zero included.
    static constexpr std::size_t kCapacity = 512;

    void Clear() noexcept;
    // Clears the text and opens it with "<function>: " once the first text that
    // is not empty is appended; until then it stays empty. A call that
    // succeeds, as most do, then never writes its name only to clear it again.
    void Start(const char* function) noexcept;
    ReasonText& Append(std::string_view text) noexcept;
    ReasonText& AppendNumber(unsigned long long number) noexcept;

    bool Empty() const noexcept { return length_ == 0; }
    std::size_t Length() const noexcept { return length_; }
    const char* Text() const noexcept { return text_; }

private:
    // Room kept for the mark of a cut text and the terminating zero.
    static constexpr std::string_view kCutMark = "...";
    static constexpr std::size_t kRoom = kCapacity - kCutMark.size() - 1;

    void AppendNow(std::string_view text) noexcept;

    char text_[kCapacity] = {};
    std::size_t length_ = 0;
    bool cut_ = false;
    // The function whose name still opens the text, or null.
    const char* function_ = nullptr;
};

// This thread's reason behind its last status. Constant-initialised and
// trivially destructible, so a thread's copy needs no construction or
// teardown of the library's own.
ReasonText& ThisThreadsReason() noexcept;

}  // namespace KbLinkC

#endif  // KB_LINK_C_INTERFACE_REASON_TEXT_H
