/*
 * Maps a POSIX locale name to a Windows language identifier, and finds the messages locale in the
 * text of a settings file. The lookup brings the name to the spelling of the table's rows, then
 * tries ever looser matches: with the modifier, without it, and by language alone. The settings
 * reader gathers the assignments it knows and picks one by precedence; its result may still carry
 * a codeset, which the lookup skips. Both work only on the text passed in and on constant tables,
 * so they read no environment variable and keep no state between calls.
 */
#include "platform/linux/locale_language.h"

#include <array>
#include <cstddef>

namespace KbLink::Platform {
namespace {

// One row of the table. Find compares whole names byte for byte, so a row must be spelled as
// SplitLocale cases its parts, without a codeset; a row written "de_de" would never be found.
struct LocaleLanguage {
    std::string_view locale;  // language_REGION[@modifier]
    // The low ten bits name the language and the bits above them the region: 0x0407, 0x0807 and
    // 0x0C07 are all German.
    std::uint16_t id;
};

// The answer for the C and POSIX locales, which name no language of their own; it equals the id of
// the en_US row.
constexpr std::uint16_t kUsEnglish = 0x0409;

// The first row of each language is its default region: the region most
// commonly meant by the bare language, where Windows has an identifier for it.
constexpr std::array kTable{
    LocaleLanguage{"af_ZA", 0x0436},
    LocaleLanguage{"am_ET", 0x045E},
    LocaleLanguage{"ar_EG", 0x0C01}, LocaleLanguage{"ar_SA", 0x0401}, LocaleLanguage{"ar_IQ", 0x0801},
    LocaleLanguage{"ar_LY", 0x1001}, LocaleLanguage{"ar_DZ", 0x1401}, LocaleLanguage{"ar_MA", 0x1801},
    LocaleLanguage{"ar_TN", 0x1C01}, LocaleLanguage{"ar_OM", 0x2001}, LocaleLanguage{"ar_YE", 0x2401},
    LocaleLanguage{"ar_SY", 0x2801}, LocaleLanguage{"ar_JO", 0x2C01}, LocaleLanguage{"ar_LB", 0x3001},
    LocaleLanguage{"ar_KW", 0x3401}, LocaleLanguage{"ar_AE", 0x3801}, LocaleLanguage{"ar_BH", 0x3C01},
    LocaleLanguage{"ar_QA", 0x4001},
    LocaleLanguage{"as_IN", 0x044D},
    LocaleLanguage{"az_AZ", 0x042C},
    LocaleLanguage{"be_BY", 0x0423},
    LocaleLanguage{"bg_BG", 0x0402},
    LocaleLanguage{"bn_BD", 0x0845}, LocaleLanguage{"bn_IN", 0x0445},
    LocaleLanguage{"br_FR", 0x047E},
    LocaleLanguage{"bs_BA", 0x141A},
    LocaleLanguage{"ca_ES", 0x0403}, LocaleLanguage{"ca_ES@valencia", 0x0803},
    LocaleLanguage{"cs_CZ", 0x0405},
    LocaleLanguage{"cy_GB", 0x0452},
    LocaleLanguage{"da_DK", 0x0406},
    LocaleLanguage{"de_DE", 0x0407}, LocaleLanguage{"de_CH", 0x0807}, LocaleLanguage{"de_AT", 0x0C07},
    LocaleLanguage{"de_LU", 0x1007}, LocaleLanguage{"de_LI", 0x1407},
    LocaleLanguage{"el_GR", 0x0408},
    LocaleLanguage{"en_US", 0x0409}, LocaleLanguage{"en_GB", 0x0809}, LocaleLanguage{"en_AU", 0x0C09},
    LocaleLanguage{"en_CA", 0x1009}, LocaleLanguage{"en_NZ", 0x1409}, LocaleLanguage{"en_IE", 0x1809},
    LocaleLanguage{"en_ZA", 0x1C09}, LocaleLanguage{"en_JM", 0x2009}, LocaleLanguage{"en_BZ", 0x2809},
    LocaleLanguage{"en_TT", 0x2C09}, LocaleLanguage{"en_ZW", 0x3009}, LocaleLanguage{"en_PH", 0x3409},
    LocaleLanguage{"en_IN", 0x4009}, LocaleLanguage{"en_MY", 0x4409}, LocaleLanguage{"en_SG", 0x4809},
    LocaleLanguage{"es_ES", 0x0C0A}, LocaleLanguage{"es_MX", 0x080A}, LocaleLanguage{"es_GT", 0x100A},
    LocaleLanguage{"es_CR", 0x140A}, LocaleLanguage{"es_PA", 0x180A}, LocaleLanguage{"es_DO", 0x1C0A},
    LocaleLanguage{"es_VE", 0x200A}, LocaleLanguage{"es_CO", 0x240A}, LocaleLanguage{"es_PE", 0x280A},
    LocaleLanguage{"es_AR", 0x2C0A}, LocaleLanguage{"es_EC", 0x300A}, LocaleLanguage{"es_CL", 0x340A},
    LocaleLanguage{"es_UY", 0x380A}, LocaleLanguage{"es_PY", 0x3C0A}, LocaleLanguage{"es_BO", 0x400A},
    LocaleLanguage{"es_SV", 0x440A}, LocaleLanguage{"es_HN", 0x480A}, LocaleLanguage{"es_NI", 0x4C0A},
    LocaleLanguage{"es_PR", 0x500A}, LocaleLanguage{"es_US", 0x540A},
    LocaleLanguage{"et_EE", 0x0425},
    LocaleLanguage{"eu_ES", 0x042D},
    LocaleLanguage{"fa_IR", 0x0429},
    LocaleLanguage{"fi_FI", 0x040B},
    LocaleLanguage{"fil_PH", 0x0464},
    LocaleLanguage{"fr_FR", 0x040C}, LocaleLanguage{"fr_BE", 0x080C}, LocaleLanguage{"fr_CA", 0x0C0C},
    LocaleLanguage{"fr_CH", 0x100C}, LocaleLanguage{"fr_LU", 0x140C}, LocaleLanguage{"fr_MC", 0x180C},
    LocaleLanguage{"fy_NL", 0x0462},
    LocaleLanguage{"ga_IE", 0x083C},
    LocaleLanguage{"gd_GB", 0x0491},
    LocaleLanguage{"gl_ES", 0x0456},
    LocaleLanguage{"gu_IN", 0x0447},
    LocaleLanguage{"ha_NG", 0x0468},
    LocaleLanguage{"he_IL", 0x040D},
    LocaleLanguage{"hi_IN", 0x0439},
    LocaleLanguage{"hr_HR", 0x041A}, LocaleLanguage{"hr_BA", 0x101A},
    LocaleLanguage{"hu_HU", 0x040E},
    LocaleLanguage{"hy_AM", 0x042B},
    LocaleLanguage{"id_ID", 0x0421},
    LocaleLanguage{"ig_NG", 0x0470},
    LocaleLanguage{"is_IS", 0x040F},
    LocaleLanguage{"it_IT", 0x0410}, LocaleLanguage{"it_CH", 0x0810},
    LocaleLanguage{"ja_JP", 0x0411},
    LocaleLanguage{"ka_GE", 0x0437},
    LocaleLanguage{"kk_KZ", 0x043F},
    LocaleLanguage{"km_KH", 0x0453},
    LocaleLanguage{"kn_IN", 0x044B},
    LocaleLanguage{"ko_KR", 0x0412},
    LocaleLanguage{"ky_KG", 0x0440},
    LocaleLanguage{"lb_LU", 0x046E},
    LocaleLanguage{"lo_LA", 0x0454},
    LocaleLanguage{"lt_LT", 0x0427},
    LocaleLanguage{"lv_LV", 0x0426},
    LocaleLanguage{"mk_MK", 0x042F},
    LocaleLanguage{"ml_IN", 0x044C},
    LocaleLanguage{"mn_MN", 0x0450},
    LocaleLanguage{"mr_IN", 0x044E},
    LocaleLanguage{"ms_MY", 0x043E}, LocaleLanguage{"ms_BN", 0x083E},
    LocaleLanguage{"mt_MT", 0x043A},
    LocaleLanguage{"nb_NO", 0x0414},
    LocaleLanguage{"ne_NP", 0x0461},
    LocaleLanguage{"nl_NL", 0x0413}, LocaleLanguage{"nl_BE", 0x0813},
    LocaleLanguage{"nn_NO", 0x0814},
    LocaleLanguage{"no_NO", 0x0414},
    LocaleLanguage{"oc_FR", 0x0482},
    LocaleLanguage{"or_IN", 0x0448},
    LocaleLanguage{"pa_IN", 0x0446},
    LocaleLanguage{"pl_PL", 0x0415},
    LocaleLanguage{"ps_AF", 0x0463},
    LocaleLanguage{"pt_BR", 0x0416}, LocaleLanguage{"pt_PT", 0x0816},
    LocaleLanguage{"ro_RO", 0x0418}, LocaleLanguage{"ro_MD", 0x0818},
    LocaleLanguage{"ru_RU", 0x0419}, LocaleLanguage{"ru_MD", 0x0819},
    LocaleLanguage{"si_LK", 0x045B},
    LocaleLanguage{"sk_SK", 0x041B},
    LocaleLanguage{"sl_SI", 0x0424},
    LocaleLanguage{"sq_AL", 0x041C},
    LocaleLanguage{"sr_RS", 0x281A}, LocaleLanguage{"sr_RS@latin", 0x241A},
    LocaleLanguage{"sv_SE", 0x041D}, LocaleLanguage{"sv_FI", 0x081D},
    LocaleLanguage{"sw_KE", 0x0441},
    LocaleLanguage{"ta_IN", 0x0449},
    LocaleLanguage{"te_IN", 0x044A},
    LocaleLanguage{"tg_TJ", 0x0428},
    LocaleLanguage{"th_TH", 0x041E},
    LocaleLanguage{"tk_TM", 0x0442},
    LocaleLanguage{"tl_PH", 0x0464},
    LocaleLanguage{"tr_TR", 0x041F},
    LocaleLanguage{"tt_RU", 0x0444},
    LocaleLanguage{"uk_UA", 0x0422},
    LocaleLanguage{"ur_PK", 0x0420},
    LocaleLanguage{"uz_UZ", 0x0443},
    LocaleLanguage{"vi_VN", 0x042A},
    LocaleLanguage{"xh_ZA", 0x0434},
    LocaleLanguage{"yo_NG", 0x046A},
    LocaleLanguage{"zh_CN", 0x0804}, LocaleLanguage{"zh_TW", 0x0404}, LocaleLanguage{"zh_HK", 0x0C04},
    LocaleLanguage{"zh_SG", 0x1004}, LocaleLanguage{"zh_MO", 0x1404},
    LocaleLanguage{"zu_ZA", 0x0435},
};

// A locale name taken apart, without its codeset. A part the name lacks is an empty string.
struct LocaleParts {
    std::string language;  // lower case
    std::string region;    // upper case
    std::string modifier;  // lower case
};

// ASCII only: the host's C locale must not change how a locale name reads.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Flips each character whose case is not the one asked for. Anything but an ASCII letter would be
// shifted to some other character, so callers pass only what TakeLetters returned.
std::string Cased(std::string_view letters, bool upper) {
    std::string cased(letters);
    for (char& c : cased) {
        const bool isUpper = c >= 'A' && c <= 'Z';
        if (upper != isUpper) {
            c = static_cast<char>(upper ? c - 'a' + 'A' : c - 'A' + 'a');
        }
    }
    return cased;
}

// The letters at the front of `text`, dropped from it.
std::string_view TakeLetters(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && IsLetter(text[n])) {
        ++n;
    }
    const std::string_view letters = text.substr(0, n);
    text.remove_prefix(n);
    return letters;
}

// Splits "de_AT.UTF-8@euro" into "de", "AT" and "euro". Each part ends at its first non-letter, so
// "es_419" has an empty region and later gets the default region of its language.
LocaleParts SplitLocale(std::string_view locale) {
    LocaleParts parts;
    parts.language = Cased(TakeLetters(locale), false);
    // A hyphen is taken as well, so "en-us" gives the same parts as "en_US".
    if (!locale.empty() && (locale.front() == '_' || locale.front() == '-')) {
        locale.remove_prefix(1);
        parts.region = Cased(TakeLetters(locale), true);
    }
    // The modifier follows the codeset, which names only the bytes' encoding.
    const std::size_t at = locale.find('@');
    if (at != std::string_view::npos) {
        std::string_view modifier = locale.substr(at + 1);
        parts.modifier = Cased(TakeLetters(modifier), false);
    }
    return parts;
}

// Exact match only, null when no row has the name. The row belongs to the constant table, so the
// pointer stays valid.
const LocaleLanguage* Find(std::string_view locale) {
    for (const LocaleLanguage& row : kTable) {
        if (row.locale == locale) {
            return &row;
        }
    }
    return nullptr;
}

// Depends on the order of the table: the first row of the language wins, so "pt" gives pt_BR. The
// underscore in the prefix keeps "fi" from matching "fil_PH".
const LocaleLanguage* FindDefaultRegion(const std::string& language) {
    const std::string prefix = language + "_";
    for (const LocaleLanguage& row : kTable) {
        if (row.locale.substr(0, prefix.size()) == prefix) {
            return &row;
        }
    }
    return nullptr;
}

// The name is cut at the codeset or modifier first, so "C.UTF-8" counts too. The comparison is
// case-sensitive.
bool IsPortableLocale(std::string_view locale) {
    const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    return name == "C" || name == "POSIX";
}

// The carriage return is in the set so that lines ending in CR LF read like those ending in LF.
// The result is a view into the text passed in.
std::string_view Trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return {};
    }
    const std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Takes off one pair of equal quotes. The size check keeps a lone quote character from serving as
// both ends; text with differing or missing quotes comes back unchanged.
std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

// Answers 0 for a language the table lacks. "de_CH.UTF-8" finds de_CH, 0x0807; "de_DE@euro" has no
// row with its modifier and falls back to de_DE, 0x0407; "en_XX" has no row for its region and
// falls back to en_US, 0x0409.
std::uint16_t LanguageIdForLocale(std::string_view locale) {
    if (IsPortableLocale(locale)) {
        return kUsEnglish;
    }
    const LocaleParts parts = SplitLocale(locale);
    // True for an empty name and for one that does not begin with a letter.
    if (parts.language.empty()) {
        return 0;
    }
    // Without a region this ends in the underscore, as in "fr_", which equals no row, so the
    // search goes on to the default region.
    const std::string withRegion = parts.language + "_" + parts.region;
    const LocaleLanguage* row = nullptr;
    if (!parts.modifier.empty()) {
        row = Find(withRegion + "@" + parts.modifier);
    }
    if (row == nullptr) {
        row = Find(withRegion);
    }
    if (row == nullptr) {
        row = FindDefaultRegion(parts.language);
    }
    return row == nullptr ? 0 : row->id;
}

// Reads lines of the form name=value and returns the value of the strongest name that has one, or
// an empty string. With LC_MESSAGES= and LANG="de_DE.UTF-8" the result is de_DE.UTF-8. A name must
// match whole, so "export LANG" is passed over.
std::string MessagesLocaleInSettings(std::string_view settings) {
    // In order of precedence, as for the process's own variables.
    static constexpr std::array<std::string_view, 3> kNames{"LC_ALL", "LC_MESSAGES", "LANG"};
    // One slot per name, in the order of kNames, so precedence does not hang on the order of the
    // lines.
    std::array<std::string, kNames.size()> values;
    while (!settings.empty()) {
        const std::size_t end = settings.find('\n');
        std::string_view line = Trimmed(settings.substr(0, end));
        // The last line may lack its newline. Adding 1 to npos would wrap to 0, drop nothing and
        // loop forever, so the whole rest is dropped instead.
        settings.remove_prefix(end == std::string_view::npos ? settings.size() : end + 1);
        const std::size_t equals = line.find('=');
        // Only a # at the start of a line marks a comment; one after a value stays part of it.
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = Trimmed(line.substr(0, equals));
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (name == kNames[i]) {
                // A later line for the same name replaces the earlier value, even with an empty
                // one.
                values[i] = std::string(Unquoted(Trimmed(line.substr(equals + 1))));
            }
        }
    }
    // An empty value counts as unset and lets the next name decide.
    for (const std::string& value : values) {
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

}  // namespace KbLink::Platform
