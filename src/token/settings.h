// The two deployment settings, fixed when the library is built.
#ifndef KB_LINK_TOKEN_SETTINGS_H
#define KB_LINK_TOKEN_SETTINGS_H

#include <cstddef>
#include <string_view>

namespace KbLink {

// Absolute address of the knowledge-base service, ending in "/errorcode/".
extern const std::string_view BaseUrl;

// Sixteen upper-case hexadecimal characters; their character codes, not their
// hexadecimal value, are the 128-bit AES key.
inline constexpr std::size_t LinkKeySize = 16;
extern const unsigned char LinkKey[LinkKeySize];

}  // namespace KbLink

#endif  // KB_LINK_TOKEN_SETTINGS_H
