// What a decoded link tells the pages: the facts that choose its article and
// its page's language, and where its error came from.
#ifndef KB_LINK_SERVICE_LINK_FACTS_H
#define KB_LINK_SERVICE_LINK_FACTS_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "article_rules.h"
#include "kb_link_decoder.h"
#include "user_pages.h"

namespace KbLinkServe {

// The head error's code: the first record of the error chain (key 11), else
// the first of the stored record's codes (key 15); none when the link has
// neither.
std::optional<std::uint32_t> HeadErrorCode(const KbLinkDecoder::LinkReport& report);

// Keys 1, 4, 8 and 10 and the head code, with the request's Accept-Language.
// A value of another form than the library writes counts as absent.
LinkFacts LinkFactsOf(const KbLinkDecoder::LinkReport& report, std::string_view acceptLanguage);

// Keys 5 and 8, the head code and its description.
ErrorOrigin ErrorOriginOf(const KbLinkDecoder::LinkReport& report);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_LINK_FACTS_H
