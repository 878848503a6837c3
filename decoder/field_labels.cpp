/*
 * Turns the numeric keys and raw values of a decoded link into text for people, by lookups in
 * constant tables. Key names, key words and the product flag all come through one search of a
 * single table, so they cannot disagree about which keys are known. Value labels build on that
 * output's companion path: a language value is parsed from hexadecimal, then looked up by binary
 * search in a sorted table. The code page conversion stands apart and writes its UTF-8 byte by
 * byte. Nothing here changes shared state, so the calls need no order.
 */
#include "kb_link_decoder.h"

#include <algorithm>
#include <array>

namespace KbLinkDecoder {
namespace {

// One row per known key. Both strings are literals, so pointers taken from a row stay valid for
// the whole run and must not be freed.
struct KeyNames {
    std::uint32_t key;
    const char* name;
    const char* words;
    bool product;  // given by the product rather than gathered from the machine or the error
};

// The one table of the field keys' names; the library's own constants carry the
// same names and numbers, which the decoder's tests check. The service reads
// the keys by these numbers.
constexpr KeyNames kKeyNames[] = {
    {1, "KeyOsName", "OS name", false},
    {2, "KeyOsBitness", "OS bitness", false},
    {3, "KeyOsVersion", "OS version", false},
    {4, "KeyUiLanguage", "UI language", false},
    {5, "KeyProductText", "product text", true},
    {6, "KeyProductExtraText", "product extra text", true},
    {8, "KeyProductVersion", "product version", true},
    {9, "KeyProductBuild", "product build", true},
    {10, "KeyProductNumber", "product number", true},
    {KeyErrorBlob, "KeyErrorBlob", "error chain", false},
    {12, "KeyBiosManufacturer", "firmware manufacturer", false},
    {13, "KeyBiosProductName", "firmware product name", false},
    {14, "KeyInstanceId", "instance ID", false},
    {15, "KeyErrorCodes", "error codes", false},
    {18, "KeyOrigin", "origin", false},
    {KeyLogText, "KeyLogText", "log text", false},
};

// Scans from the top and returns a pointer into the static table. Null means the key has no row,
// as with 7, 16 and 17, and callers must test for it before reading a member.
const KeyNames* FindKey(std::uint32_t key) {
    for (const KeyNames& entry : kKeyNames) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

// A 16-bit language identifier and its tag. LanguageTag searches these rows by halving, so a row
// added out of order can make it miss identifiers that are present.
struct Language {
    std::uint16_t id;
    const char* tag;
};

// Sorted by identifier. Where several tags share one identifier, the first is
// the one Windows reports.
constexpr Language kLanguages[] = {
    {0x0401, "ar-SA"}, {0x0402, "bg-BG"}, {0x0403, "ca-ES"}, {0x0404, "zh-TW"}, {0x0405, "cs-CZ"},
    {0x0406, "da-DK"}, {0x0407, "de-DE"}, {0x0408, "el-GR"}, {0x0409, "en-US"}, {0x040B, "fi-FI"},
    {0x040C, "fr-FR"}, {0x040D, "he-IL"}, {0x040E, "hu-HU"}, {0x040F, "is-IS"}, {0x0410, "it-IT"},
    {0x0411, "ja-JP"}, {0x0412, "ko-KR"}, {0x0413, "nl-NL"}, {0x0414, "nb-NO"}, {0x0415, "pl-PL"},
    {0x0416, "pt-BR"}, {0x0418, "ro-RO"}, {0x0419, "ru-RU"}, {0x041A, "hr-HR"}, {0x041B, "sk-SK"},
    {0x041C, "sq-AL"}, {0x041D, "sv-SE"}, {0x041E, "th-TH"}, {0x041F, "tr-TR"}, {0x0420, "ur-PK"},
    {0x0421, "id-ID"}, {0x0422, "uk-UA"}, {0x0423, "be-BY"}, {0x0424, "sl-SI"}, {0x0425, "et-EE"},
    {0x0426, "lv-LV"}, {0x0427, "lt-LT"}, {0x0428, "tg-TJ"}, {0x0429, "fa-IR"}, {0x042A, "vi-VN"},
    {0x042B, "hy-AM"}, {0x042C, "az-AZ"}, {0x042D, "eu-ES"}, {0x042F, "mk-MK"}, {0x0434, "xh-ZA"},
    {0x0435, "zu-ZA"}, {0x0436, "af-ZA"}, {0x0437, "ka-GE"}, {0x0439, "hi-IN"}, {0x043A, "mt-MT"},
    {0x043E, "ms-MY"}, {0x043F, "kk-KZ"}, {0x0440, "ky-KG"}, {0x0441, "sw-KE"}, {0x0442, "tk-TM"},
    {0x0443, "uz-UZ"}, {0x0444, "tt-RU"}, {0x0445, "bn-IN"}, {0x0446, "pa-IN"}, {0x0447, "gu-IN"},
    {0x0448, "or-IN"}, {0x0449, "ta-IN"}, {0x044A, "te-IN"}, {0x044B, "kn-IN"}, {0x044C, "ml-IN"},
    {0x044D, "as-IN"}, {0x044E, "mr-IN"}, {0x0450, "mn-MN"}, {0x0452, "cy-GB"}, {0x0453, "km-KH"},
    {0x0454, "lo-LA"}, {0x0456, "gl-ES"}, {0x045B, "si-LK"}, {0x045E, "am-ET"}, {0x0461, "ne-NP"},
    {0x0462, "fy-NL"}, {0x0463, "ps-AF"}, {0x0464, "fil-PH"}, {0x0468, "ha-NG"}, {0x046A, "yo-NG"},
    {0x046E, "lb-LU"}, {0x0470, "ig-NG"}, {0x047E, "br-FR"}, {0x0482, "oc-FR"}, {0x0491, "gd-GB"},
    {0x0801, "ar-IQ"}, {0x0803, "ca-ES-valencia"}, {0x0804, "zh-CN"}, {0x0807, "de-CH"}, {0x0809, "en-GB"},
    {0x080A, "es-MX"}, {0x080C, "fr-BE"}, {0x0810, "it-CH"}, {0x0813, "nl-BE"}, {0x0814, "nn-NO"},
    {0x0816, "pt-PT"}, {0x0818, "ro-MD"}, {0x0819, "ru-MD"}, {0x081D, "sv-FI"}, {0x083C, "ga-IE"},
    {0x083E, "ms-BN"}, {0x0845, "bn-BD"}, {0x0C01, "ar-EG"}, {0x0C04, "zh-HK"}, {0x0C07, "de-AT"},
    {0x0C09, "en-AU"}, {0x0C0A, "es-ES"}, {0x0C0C, "fr-CA"}, {0x1001, "ar-LY"}, {0x1004, "zh-SG"},
    {0x1007, "de-LU"}, {0x1009, "en-CA"}, {0x100A, "es-GT"}, {0x100C, "fr-CH"}, {0x101A, "hr-BA"},
    {0x1401, "ar-DZ"}, {0x1404, "zh-MO"}, {0x1407, "de-LI"}, {0x1409, "en-NZ"}, {0x140A, "es-CR"},
    {0x140C, "fr-LU"}, {0x141A, "bs-BA"}, {0x1801, "ar-MA"}, {0x1809, "en-IE"}, {0x180A, "es-PA"},
    {0x180C, "fr-MC"}, {0x1C01, "ar-TN"}, {0x1C09, "en-ZA"}, {0x1C0A, "es-DO"}, {0x2001, "ar-OM"},
    {0x2009, "en-JM"}, {0x200A, "es-VE"}, {0x2401, "ar-YE"}, {0x240A, "es-CO"}, {0x241A, "sr-Latn-RS"},
    {0x2801, "ar-SY"}, {0x2809, "en-BZ"}, {0x280A, "es-PE"}, {0x281A, "sr-RS"}, {0x2C01, "ar-JO"},
    {0x2C09, "en-TT"}, {0x2C0A, "es-AR"}, {0x3001, "ar-LB"}, {0x3009, "en-ZW"}, {0x300A, "es-EC"},
    {0x3401, "ar-KW"}, {0x3409, "en-PH"}, {0x340A, "es-CL"}, {0x3801, "ar-AE"}, {0x380A, "es-UY"},
    {0x3C01, "ar-BH"}, {0x3C0A, "es-PY"}, {0x4001, "ar-QA"}, {0x4009, "en-IN"}, {0x400A, "es-BO"},
    {0x4409, "en-MY"}, {0x440A, "es-SV"}, {0x4809, "en-SG"}, {0x480A, "es-HN"}, {0x4C0A, "es-NI"},
    {0x500A, "es-PR"}, {0x540A, "es-US"},
};

// Code page 1252 from 0x80 to 0x9F; the five unassigned bytes map to the C1
// control of the same value, as Windows' own conversion does.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The decoder shares no code with the library, so it writes this UTF-8 itself;
// every character of the two code pages is in the basic plane.
void AppendUtf8(std::string& text, char16_t unit) {
    // The two limits are the largest values that fit one byte (7 bits) and two bytes (11 bits).
    // Each unit is encoded on its own, with no joining of surrogate pairs.
    if (unit < 0x80) {
        text += static_cast<char>(unit);
    } else if (unit < 0x800) {
        // For 0xE9 the top bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29 = 0xA9.
        text += static_cast<char>(0xC0 | unit >> 6);
        text += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        // For 0x20AC the three bytes are 0xE2, 0x82 and 0xAC: four bits, then six, then six.
        text += static_cast<char>(0xE0 | unit >> 12);
        text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

// "0x" and four hexadecimal digits, the form of key 4.
std::optional<std::uint16_t> ParseHex16(std::string_view text) {
    // The exact length leaves four digits, which is what keeps the result within 16 bits. It also
    // makes the prefix test and the later substr(2) valid for short or empty input.
    if (text.size() != 6 || text.substr(0, 2) != "0x") {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (char c : text.substr(2)) {
        // Only upper-case digits count here, so "0x040c" is refused while "0x040C" is read.
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        // The shift is done in int, hence the cast back. "0x0407" builds up as 0, 4, 0x40, 0x407.
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

}  // namespace

const char* FieldKeyName(std::uint32_t key) {
    const KeyNames* entry = FindKey(key);
    return entry != nullptr ? entry->name : nullptr;
}

const char* FieldKeyWords(std::uint32_t key) {
    const KeyNames* entry = FindKey(key);
    return entry != nullptr ? entry->words : nullptr;
}

// An unknown key gives false, the same answer as a known key whose value does not come from the
// product.
bool IsProductKey(std::uint32_t key) {
    const KeyNames* entry = FindKey(key);
    return entry != nullptr && entry->product;
}

const char* LanguageTag(std::uint16_t languageId) {
    const auto* end = std::end(kLanguages);
    // Finds the first row whose identifier is not below the one asked for, which need not be equal
    // to it.
    const auto* found = std::lower_bound(std::begin(kLanguages), end, languageId,
                                         [](const Language& entry, std::uint16_t id) { return entry.id < id; });
    // The end test must come first, since an identifier above the last row leaves nothing to
    // dereference. 0x040A lands on the row for 0x040B, and the comparison turns that into null.
    return found != end && found->id == languageId ? found->tag : nullptr;
}

std::string ValueLabel(std::uint32_t key, std::string_view value) {
    if (key == 2) {
        // Only the exact texts "86" and "64" have a label; another value gives an empty string.
        return value == "86" ? "32-bit" : value == "64" ? "64-bit" : "";
    }
    if (key == 4) {
        // A value that does not parse falls through to the empty result, so malformed text is not
        // echoed as a label.
        if (const std::optional<std::uint16_t> id = ParseHex16(value)) {
            const char* tag = LanguageTag(*id);
            return tag != nullptr ? std::string(value) + " (" + tag + ")" : std::string(value);
        }
    }
    return {};
}

std::optional<std::string> CodePageToUtf8(std::string_view bytes, unsigned codePage) {
    // Refusing here keeps an unsupported code page distinct from empty input, which gives an empty
    // string.
    if (codePage != 1252 && codePage != 28591) {
        return std::nullopt;
    }
    std::string text;
    // A starting size only: bytes from 0x80 up take two or three bytes in UTF-8, and the string
    // grows for them.
    text.reserve(bytes.size());
    for (char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and would fail the range test
        // below, so they are made unsigned first.
        const auto byte = static_cast<unsigned char>(c);
        // Under 1252, byte 0x93 takes entry 19 of the table, 0x201C. Outside 0x80 to 0x9F, and
        // throughout 28591, the byte's value is already its Unicode number.
        AppendUtf8(text, codePage == 1252 && byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
    }
    return text;
}

}  // namespace KbLinkDecoder
