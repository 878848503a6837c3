// Languages as the service meets them: the 16-bit Windows language identifier
// a link carries under key 4, the tags of an Accept-Language header, and the
// choice of one available language for a reader (lookup, as in RFC 4647).
#ifndef KB_LINK_SERVICE_LANGUAGE_TAGS_H
#define KB_LINK_SERVICE_LANGUAGE_TAGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KbLinkServe {

// The language tag of a Windows language identifier (0x0407 is "de-DE"), for
// the identifiers of the languages Windows ships in; none for the others.
std::optional<std::string> LanguageTagOfLangId(std::uint16_t langId);

// The tag of key 4's text, which is "0x" and four upper-case hexadecimal
// digits; none when the text has another form or the language is not known.
std::optional<std::string> LanguageTagOfKeyText(std::string_view keyText);

// A language tag or range as HTTP writes it: 1 to 8 letters, then any number
// of "-" and 1 to 8 letters or digits. "*" is not a tag.
bool IsLanguageTag(std::string_view text);

// The ranges of an Accept-Language header, best first; ranges of equal
// weight keep the header's order. Ranges of weight 0 (not acceptable) and
// ill-formed elements are left out; "*" is kept.
std::vector<std::string> AcceptLanguageRanges(std::string_view header);

// The ranges lookup tries for one range, longest first: "zh-Hant-CN-x-a-b"
// gives "zh-Hant-CN-x-a-b", "zh-Hant-CN-x-a", "zh-Hant-CN", "zh-Hant", "zh".
// A subtag of one letter or digit is never left at the end.
std::vector<std::string> LookupFallbacks(std::string_view range);

// RFC 4647 lookup: the first of `available` (as written there) that one of
// `ranges`, tried in order and each shortened as LookupFallbacks says, names;
// case is ignored and "*" is passed over. None when no range fits.
std::optional<std::string> LookupLanguage(const std::vector<std::string>& ranges,
                                          const std::vector<std::string>& available);

}  // namespace KbLinkServe

#endif  // KB_LINK_SERVICE_LANGUAGE_TAGS_H
