// Reading links back in tests, through the decoder's independent OpenSSL path.
#ifndef KB_LINK_TESTS_SUPPORT_LINK_READING_H
#define KB_LINK_TESTS_SUPPORT_LINK_READING_H

#include <string>
#include <string_view>
#include <vector>

#include "kb_link_decoder.h"

namespace KbLinkTest {

// The link key of this build, as text.
std::string BuildKey();

// The decrypted query text of a link made with this build's settings.
std::string QueryTextOf(std::string_view link);

// The records of a link made with this build's settings.
std::vector<KbLinkDecoder::QueryRecord> RecordsOf(std::string_view link);

// The keys of those records, in order.
std::vector<unsigned> KeysOf(std::string_view link);

// Lower-case hexadecimal of bytes, for readable failure messages.
std::string Hex(std::string_view bytes);

}  // namespace KbLinkTest

#endif  // KB_LINK_TESTS_SUPPORT_LINK_READING_H
