// Overwriting text that held a query, its parts or its plaintext before the
// storage is freed or handed back to a caller.
#ifndef KB_LINK_TOKEN_WIPE_H
#define KB_LINK_TOKEN_WIPE_H

#include <openssl/crypto.h>

#include <string>

namespace KbLink {

// Overwrites every unit `text` holds, its spare capacity included, and leaves it
// empty. The capacity stays, so nothing is allocated.
template <typename Unit>
void WipeText(std::basic_string<Unit>& text) noexcept {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size() * sizeof(Unit));
    text.clear();
}

}  // namespace KbLink

#endif  // KB_LINK_TOKEN_WIPE_H
