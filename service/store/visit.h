// A visit as the store keeps it: what a link said about the product, the
// machine and the error, with nothing that identifies a person or a machine
// for longer than a day. docs/visit-store.md lists every column and why.
#ifndef KB_LINK_SERVICE_STORE_VISIT_H
#define KB_LINK_SERVICE_STORE_VISIT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KbLinkStore {

// What the route did with the link.
enum class Outcome {
    Article,         // the head code's own article
    DefaultArticle,  // the map's default article
    NoArticle,       // a page that says there is none
    DamagedLink,     // the token could not be read
};

// "article", "default-article", "no-article", "damaged-link".
const char* OutcomeName(Outcome outcome);
std::optional<Outcome> OutcomeFromName(const std::string& name);

struct Visit {
    std::int64_t hour = 0;  // Unix seconds at the start of the visit's UTC hour
    Outcome outcome = Outcome::DamagedLink;
    std::string article;
    std::string codes;                    // "0x0000001A+0x00000005", head first
    std::optional<std::uint32_t> headCode;
    std::string productVersion;  // "12.5"
    std::string productBuild;
    std::string productText;
    std::string extraText;
    std::string productNumber;
    std::string osName;
    std::string osVersion;
    std::string osBitness;
    std::string uiLanguage;
    std::string run;  // hex HMAC-SHA256 of the instance ID under the day's key; empty without an ID
    // Hex HMAC-SHA256 of the link's decrypted text (behind a prefix of its
    // own) under the same key: the support report finds the visits of one
    // link while the key lives. Empty for a damaged link, or a day whose key is gone.
    std::string linkDigest;

    bool operator==(const Visit& other) const;
};

// The start of the UTC hour and day of a Unix time, and the day's number
// (days since 1970-01-01).
std::int64_t HourStart(std::int64_t unixSeconds);
std::int64_t DayNumber(std::int64_t unixSeconds);
inline constexpr std::int64_t SecondsPerDay = 86400;

// "2026-12-25" for a day number, and back (nothing for another form).
std::string DayText(std::int64_t day);
std::optional<std::int64_t> ParseDayText(const std::string& text);
// "2026-12-25T14:00:00Z" for an hour.
std::string HourText(std::int64_t hour);

// The totals of one closed UTC day, by head code, by product version, or by
// both; the other part is empty (code: no head code is -1 too).
struct DailyTotal {
    std::int64_t day = 0;
    std::string kind;  // "code", "version" or "code-version"
    std::int64_t code = -1;  // -1: none
    std::string version;
    std::int64_t visits = 0;
    std::int64_t runs = 0;  // distinct runs among them
    bool operator==(const DailyTotal& other) const {
        return day == other.day && kind == other.kind && code == other.code && version == other.version &&
               visits == other.visits && runs == other.runs;
    }
};

}  // namespace KbLinkStore

#endif  // KB_LINK_SERVICE_STORE_VISIT_H
