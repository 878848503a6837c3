// The Windows language identifier that matches a POSIX locale name, for the
// user-interface language on systems that name languages by locale.
#ifndef KB_LINK_PLATFORM_LINUX_LOCALE_LANGUAGE_H
#define KB_LINK_PLATFORM_LINUX_LOCALE_LANGUAGE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace KbLink::Platform {

// The identifier for a locale name of the form language[_REGION][.codeset][@modifier]
// ("de_AT.UTF-8", "sr_RS@latin"; "de-AT" is read the same way). A region the
// table lacks falls back to the language's default region; "C" and "POSIX" are
// US English (0x0409); an unknown language gives 0.
std::uint16_t LanguageIdForLocale(std::string_view locale);

// The locale that decides messages in a settings text of shell-style
// assignments (LANG=de_DE.UTF-8, as the system's locale file holds): LC_ALL,
// else LC_MESSAGES, else LANG, the last assignment of each counting; empty when
// none is set. Comments, blank lines and quotes around a value are allowed.
std::string MessagesLocaleInSettings(std::string_view settings);

}  // namespace KbLink::Platform

#endif  // KB_LINK_PLATFORM_LINUX_LOCALE_LANGUAGE_H
