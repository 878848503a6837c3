/*
 * Converts Unix seconds to UTC hours and day numbers, converts day numbers to calendar text and
 * back, and maps outcomes to fixed names and back. The time functions rest on one floor division,
 * so they hold on both sides of 1970. DayText goes through DateOfDay and ParseDayText through its
 * inverse DayOfDate, which checks nothing itself: the parser has to refuse impossible dates first.
 * Nothing here keeps state.
 */
#include "visit.h"

#include <cstdio>

namespace KbLinkStore {

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Article:
            return "article";
        case Outcome::DefaultArticle:
            return "default-article";
        case Outcome::NoArticle:
            return "no-article";
        // Leaves the switch for the return below, which also gives this name to a value outside
        // the enumeration, so the result is never null.
        case Outcome::DamagedLink:
            break;
    }
    return "damaged-link";
}

std::optional<Outcome> OutcomeFromName(const std::string& name) {
    // Compares against OutcomeName's own texts, so the two directions agree. An outcome missing
    // from this list could be written but not read back.
    for (Outcome outcome : {Outcome::Article, Outcome::DefaultArticle, Outcome::NoArticle, Outcome::DamagedLink}) {
        if (name == OutcomeName(outcome)) {
            return outcome;
        }
    }
    return std::nullopt;
}

bool Visit::operator==(const Visit& other) const {
    return hour == other.hour && outcome == other.outcome && article == other.article && codes == other.codes &&
           headCode == other.headCode && productVersion == other.productVersion &&
           productBuild == other.productBuild && productText == other.productText && extraText == other.extraText &&
           productNumber == other.productNumber && osName == other.osName && osVersion == other.osVersion &&
           osBitness == other.osBitness && uiLanguage == other.uiLanguage && run == other.run &&
           linkDigest == other.linkDigest;
}

namespace {

// Floor division, so that times before 1970 fall into the right hour and day.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    // C++ division rounds toward zero: -1 / 3600 is 0 with remainder -1, so one is taken off to
    // give -1. An exact multiple such as -3600 stays at -1. The divisor must be positive.
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date and back, by the
// era-of-400-years method.
CivilDate DateOfDay(std::int64_t days) {
    // Moves day 0 to 1 March of year 0. With years starting in March the leap day comes last, and
    // an era of 400 years is always 146097 days.
    days += 719468;
    const std::int64_t era = FloorDiv(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    // Day 0 is day 135080 of era 4; the leap-day corrections give year 369 of that era and, below,
    // day 306 of the year.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // Months count from March as 0: day 306 gives index 10, January, and January and February
    // belong to the next calendar year, here 1970.
    const auto month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t DayOfDate(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::int64_t HourStart(std::int64_t unixSeconds) { return FloorDiv(unixSeconds, 3600) * 3600; }

std::int64_t DayNumber(std::int64_t unixSeconds) { return FloorDiv(unixSeconds, SecondsPerDay); }

std::string DayText(std::int64_t day) {
    const CivilDate date = DateOfDay(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month, date.day);
    return text;
}

std::optional<std::int64_t> ParseDayText(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    // Checking for digits first means the conversions below cannot throw or accept a sign or a
    // space.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    const std::int64_t year = std::stoll(text.substr(0, 4));
    const auto month = static_cast<unsigned>(std::stoul(text.substr(5, 2)));
    const auto day = static_cast<unsigned>(std::stoul(text.substr(8, 2)));
    static constexpr unsigned kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) {
        return std::nullopt;
    }
    // The month is already known to be 1 to 12 here, which keeps the table index in range.
    const unsigned monthDays = kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > monthDays) {
        return std::nullopt;
    }
    return DayOfDate(year, month, day);
}

std::string HourText(std::int64_t hour) {
    const std::int64_t day = DayNumber(hour);
    char text[32];
    // Flooring keeps the remainder within the day: -3600 is day -1, hour 23, so the text is
    // 1969-12-31T23:00:00Z.
    std::snprintf(text, sizeof text, "T%02lld", static_cast<long long>((hour - day * SecondsPerDay) / 3600));
    return DayText(day) + text + ":00:00Z";
}

}  // namespace KbLinkStore
