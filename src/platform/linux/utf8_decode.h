// UTF-8 bytes to UTF-16 code units, for the file names a system hands over as bytes.
#ifndef KB_LINK_PLATFORM_LINUX_UTF8_DECODE_H
#define KB_LINK_PLATFORM_LINUX_UTF8_DECODE_H

#include <string>
#include <string_view>

namespace KbLink::Platform {

// Characters outside the basic plane become surrogate pairs. A file name need not
// be valid UTF-8, so each maximal ill-formed part (a stray byte, or the start of a
// sequence cut short) becomes one U+FFFD, the replacement that Unicode recommends;
// the name stays readable and no byte is silently dropped. The tools' strict
// reading refuses such text instead, since a document's text must not change.
std::u16string Utf8ToUtf16(std::string_view bytes);

}  // namespace KbLink::Platform

#endif  // KB_LINK_PLATFORM_LINUX_UTF8_DECODE_H
