// Texts the C interface hands to the host, which frees them with kb_link_free.
#ifndef KB_LINK_C_INTERFACE_HANDED_TEXT_H
#define KB_LINK_C_INTERFACE_HANDED_TEXT_H

#include <new>
#include <string>
#include <type_traits>

namespace KbLinkC {

// A copy of `text` for the host. Every text handed over is a block of
// ::operator new, which kb_link_free gives back to ::operator delete.
char* CopyOut(const std::string& text);

// A string built for the host and handed over whole: a link is kilobytes long,
// and copying it into a block of its own costs about as much as checking a
// typical chain. A string that keeps its text outside itself points at the
// start of the block its allocator, std::allocator<char>, took from ::operator
// new; so the buffer is handed over as it is, and the string, whose destructor
// would free it, is then never destroyed. A text short enough to be kept
// inside the string itself is copied out instead.
class HandedText {
public:
    HandedText() noexcept { new (&storage_) std::string(); }
    ~HandedText();

    HandedText(const HandedText&) = delete;
    HandedText& operator=(const HandedText&) = delete;

    std::string& Text() noexcept;

    // The text, for the host to free with kb_link_free; this object lets go
    // of it. May throw std::bad_alloc only for a short text, which is copied,
    // and the text is then still this object's.
    char* HandOver();

private:
    std::aligned_storage_t<sizeof(std::string), alignof(std::string)> storage_;
    bool handedOver_ = false;
};

}  // namespace KbLinkC

#endif  // KB_LINK_C_INTERFACE_HANDED_TEXT_H
