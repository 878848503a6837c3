#include "handed_text.h"

#include <cstring>
#include <functional>
#include <new>

namespace KbLinkC {

char* CopyOut(const std::string& text) {
    // Not value-initialised: every byte is written at once.
    auto* const copy = static_cast<char*>(::operator new(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

HandedText::~HandedText() {
    if (!handedOver_) {
        Text().~basic_string();
    }
}

std::string& HandedText::Text() noexcept { return *std::launder(reinterpret_cast<std::string*>(&storage_)); }

char* HandedText::HandOver() {
    std::string& text = Text();
    char* const data = text.data();
    // Whether the text lies inside the string object, where no block holds it.
    const auto* const object = reinterpret_cast<const char*>(&storage_);
    const std::less<const char*> before;
    if (!before(data, object) && before(data, object + sizeof storage_)) {
        return CopyOut(text);
    }
    handedOver_ = true;
    return data;
}

}  // namespace KbLinkC
