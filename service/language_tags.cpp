/*
 * Turns Windows language identifiers and Accept-Language headers into language tags, and picks one
 * available language for a reader. An identifier is found by binary search in a constant table. A
 * header is cut at its commas, each element is checked and weighed, and what remains is sorted
 * into a preference list. LookupLanguage takes such a list and compares ever shorter forms of each
 * range with the available tags. Letters and digits are judged as ASCII, whatever the locale, and
 * malformed input gives an empty optional, false or a shorter list.
 */
#include "language_tags.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace KbLinkServe {
namespace {

// The tag points at a string literal, which lives as long as the program, so the table can be
// constexpr and an entry owns nothing.
struct LangIdTag {
    std::uint16_t langId;
    const char* tag;
};

// The user-interface languages of the Windows releases, with the neutral
// identifiers of the languages the service's pages are written in. Sorted by
// identifier, for the binary search.
constexpr LangIdTag LangIdTags[] = {
    {0x0004, "zh-Hans"}, {0x0007, "de"},      {0x0009, "en"},      {0x000A, "es"},      {0x000C, "fr"},
    {0x0011, "ja"},      {0x0401, "ar-SA"},   {0x0402, "bg-BG"},   {0x0403, "ca-ES"},   {0x0404, "zh-TW"},
    {0x0405, "cs-CZ"},   {0x0406, "da-DK"},   {0x0407, "de-DE"},   {0x0408, "el-GR"},   {0x0409, "en-US"},
    {0x040A, "es-ES"},   {0x040B, "fi-FI"},   {0x040C, "fr-FR"},   {0x040D, "he-IL"},   {0x040E, "hu-HU"},
    {0x040F, "is-IS"},   {0x0410, "it-IT"},   {0x0411, "ja-JP"},   {0x0412, "ko-KR"},   {0x0413, "nl-NL"},
    {0x0414, "nb-NO"},   {0x0415, "pl-PL"},   {0x0416, "pt-BR"},   {0x0418, "ro-RO"},   {0x0419, "ru-RU"},
    {0x041A, "hr-HR"},   {0x041B, "sk-SK"},   {0x041D, "sv-SE"},   {0x041E, "th-TH"},   {0x041F, "tr-TR"},
    {0x0421, "id-ID"},   {0x0422, "uk-UA"},   {0x0424, "sl-SI"},   {0x0425, "et-EE"},   {0x0426, "lv-LV"},
    {0x0427, "lt-LT"},   {0x0429, "fa-IR"},   {0x042A, "vi-VN"},   {0x042D, "eu-ES"},   {0x0439, "hi-IN"},
    {0x043E, "ms-MY"},   {0x0456, "gl-ES"},   {0x0801, "ar-IQ"},   {0x0804, "zh-CN"},   {0x0807, "de-CH"},
    {0x0809, "en-GB"},   {0x080A, "es-MX"},   {0x080C, "fr-BE"},   {0x0810, "it-CH"},   {0x0813, "nl-BE"},
    {0x0814, "nn-NO"},   {0x0816, "pt-PT"},   {0x081A, "sr-Latn-CS"}, {0x0C01, "ar-EG"}, {0x0C04, "zh-HK"},
    {0x0C07, "de-AT"},   {0x0C09, "en-AU"},   {0x0C0A, "es-ES"},   {0x0C0C, "fr-CA"},   {0x0C1A, "sr-Cyrl-CS"},
    {0x1004, "zh-SG"},   {0x1009, "en-CA"},   {0x100C, "fr-CH"},   {0x1409, "en-NZ"},   {0x241A, "sr-Latn-RS"},
    {0x281A, "sr-Cyrl-RS"},
};

// Plain range comparisons do not depend on the locale and are defined for negative char values,
// which std::isalpha is not.
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first: this form of std::equal reads as many characters of b as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

// The result is a view into the caller's text, so it is valid only as long as that text. Blank
// text gives an empty view.
std::string_view TrimSpace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// A weight, "q=" followed by a number from 0 to 1 with at most three decimals,
// in thousandths; none when it is written any other way.
std::optional<int> ParseWeight(std::string_view text) {
    // Three characters are the least a weight can have ("q=1"), so the first digit is there to
    // read once "q=" is removed.
    if (text.size() < 3 || Lower(text[0]) != 'q' || text[1] != '=') {
        return std::nullopt;
    }
    text.remove_prefix(2);
    if (text[0] != '0' && text[0] != '1') {
        return std::nullopt;
    }
    int thousandths = (text[0] - '0') * 1000;
    if (text.size() > 1) {
        // With text of two characters, such as "1.", substr(2) is a valid empty view; the weight
        // then counts as having no decimals and is accepted.
        const std::string_view decimals = text.substr(2);
        if (text[1] != '.' || decimals.size() > 3 || !std::all_of(decimals.begin(), decimals.end(), IsDigit)) {
            return std::nullopt;
        }
        // The scale goes 100, 10, 1, so "0.85" gives 0 + 800 + 50 = 850. The limit of three
        // decimals ends the loop before a scale of 0 is used.
        int scale = 100;
        for (char digit : decimals) {
            thousandths += (digit - '0') * scale;
            scale /= 10;
        }
    }
    // Only a leading 1 can get here: "1.000" is 1000 and passes, "1.001" is 1001 and is refused.
    if (thousandths > 1000) {
        return std::nullopt;
    }
    return thousandths;
}

}  // namespace

std::optional<std::string> LanguageTagOfLangId(std::uint16_t langId) {
    // The search stops at the first entry not below langId, which may be the end or a larger
    // neighbour: 0x0417 lands on 0x0418. Both cases must be ruled out before the tag is used. A
    // new entry has to go in at its sorted place, or the search may miss it and others.
    const auto found = std::lower_bound(std::begin(LangIdTags), std::end(LangIdTags), langId,
                                        [](const LangIdTag& entry, std::uint16_t id) { return entry.langId < id; });
    if (found == std::end(LangIdTags) || found->langId != langId) {
        return std::nullopt;
    }
    return std::string(found->tag);
}

std::optional<std::string> LanguageTagOfKeyText(std::string_view keyText) {
    // Once this check has passed, four hexadecimal digits are left, so std::stoul cannot throw and
    // the value, at most 0xFFFF, fits 16 bits. Lower-case digits are refused: "0x040a" gives none.
    if (keyText.size() != 6 || keyText.substr(0, 2) != "0x" ||
        keyText.find_first_not_of("0123456789ABCDEF", 2) != std::string_view::npos) {
        return std::nullopt;
    }
    return LanguageTagOfLangId(static_cast<std::uint16_t>(std::stoul(std::string(keyText.substr(2)), nullptr, 16)));
}

bool IsLanguageTag(std::string_view text) {
    bool first = true;
    while (true) {
        // The last subtag has no "-" after it; the minimum turns npos into the text's size, which
        // is also the sign to stop with success.
        const std::size_t end = std::min(text.find('-'), text.size());
        const std::string_view subtag = text.substr(0, end);
        const bool letters = std::all_of(subtag.begin(), subtag.end(), IsAlpha);
        const bool alphanumeric =
            std::all_of(subtag.begin(), subtag.end(), [](char c) { return IsAlpha(c) || IsDigit(c); });
        // std::all_of is true for an empty subtag, so emptiness is tested by itself. That refuses
        // "", "en-" and "en--US".
        if (subtag.empty() || subtag.size() > 8 || !(first ? letters : alphanumeric)) {
            return false;
        }
        if (end == text.size()) {
            return true;
        }
        text.remove_prefix(end + 1);
        first = false;
    }
}

// Consumes the header from the left, one element per turn. "de;q=0.5, en, fr;q=0" collects de at
// 500 and en at 1000, drops fr, and returns en, de.
std::vector<std::string> AcceptLanguageRanges(std::string_view header) {
    std::vector<std::pair<int, std::string>> weighted;
    while (!header.empty()) {
        const std::size_t comma = std::min(header.find(','), header.size());
        const std::string_view element = header.substr(0, comma);
        // The last element has no comma, and removing more than the view holds is undefined, hence
        // the cap.
        header.remove_prefix(std::min(comma + 1, header.size()));
        const std::size_t semicolon = element.find(';');
        const std::string_view range = TrimSpace(element.substr(0, semicolon));
        // An element without a weight counts as 1, here 1000. Everything after the first semicolon
        // must be the weight, so "en;q=0.5;x=1" is dropped as a whole.
        std::optional<int> weight = 1000;
        if (semicolon != std::string_view::npos) {
            weight = ParseWeight(TrimSpace(element.substr(semicolon + 1)));
        }
        if (range.empty() || !weight || !(range == "*" || IsLanguageTag(range))) {
            continue;
        }
        if (*weight > 0) {
            weighted.emplace_back(*weight, std::string(range));
        }
    }
    // The sort must be stable, or ranges of equal weight could lose the header's order.
    std::stable_sort(weighted.begin(), weighted.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> ranges;
    for (auto& entry : weighted) {
        ranges.push_back(std::move(entry.second));
    }
    return ranges;
}

// Shortens one copy from the right and records each stage, so "de-CH" gives "de-CH" and "de". An
// empty range gives an empty list.
std::vector<std::string> LookupFallbacks(std::string_view range) {
    std::vector<std::string> fallbacks;
    std::string current(range);
    while (!current.empty()) {
        fallbacks.push_back(current);
        std::size_t dash = current.rfind('-');
        if (dash == std::string::npos) {
            break;
        }
        current.resize(dash);
        // A singleton introduces the subtags after it and means nothing alone.
        dash = current.rfind('-');
        if (dash != std::string::npos && current.size() - dash == 2) {
            current.resize(dash);
        }
    }
    return fallbacks;
}

// The order of the loops sets the priority: a range is tried in all its shortened forms before the
// next range has a turn. With ranges "de-CH", "fr" and available "fr", "de", the answer is "de",
// although "fr" would match exactly.
std::optional<std::string> LookupLanguage(const std::vector<std::string>& ranges,
                                          const std::vector<std::string>& available) {
    for (const std::string& range : ranges) {
        // The wildcard names no language, so a list holding only "*" ends in none and the caller
        // chooses the default.
        if (range == "*") {
            continue;
        }
        for (const std::string& candidate : LookupFallbacks(range)) {
            for (const std::string& tag : available) {
                if (SameIgnoringCase(candidate, tag)) {
                    return tag;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace KbLinkServe
