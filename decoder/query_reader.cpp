#include "kb_link_decoder.h"
#include "record_spans.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

namespace KbLinkDecoder {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

// ---------------------------------------------------------------- value forms

// FormatDecimal: digits without leading zeros, at most ten, up to 4294967295.
bool IsDecimal(std::string_view text) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0') ||
        !std::all_of(text.begin(), text.end(), IsDigit)) {
        return false;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= 0xFFFFFFFFu;
}

// Decimals joined by dots, `count` of them: "1.0", "10.0.19045".
bool IsDottedDecimal(std::string_view text, int count) {
    for (int i = 0; i < count; ++i) {
        const std::size_t dot = i + 1 < count ? text.find('.') : text.size();
        if (dot == std::string_view::npos || !IsDecimal(text.substr(0, dot))) {
            return false;
        }
        text.remove_prefix(std::min(dot + 1, text.size()));
    }
    return true;
}

// "0x" and `digits` upper-case hexadecimal digits.
bool IsHexNumber(std::string_view text, std::size_t digits) {
    return text.size() == 2 + digits && text.substr(0, 2) == "0x" &&
           std::all_of(text.begin() + 2, text.end(), IsUpperHexDigit);
}

// Codes as FormatHex32, joined by "+".
bool IsCodeList(std::string_view text) {
    for (;;) {
        const std::size_t plus = text.find('+');
        if (!IsHexNumber(text.substr(0, plus), 8)) {
            return false;
        }
        if (plus == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(plus + 1);
    }
}

// Upper-case 8-4-4-4-12.
bool IsUuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !IsUpperHexDigit(text[i])) {
            return false;
        }
    }
    return true;
}

// The value of a base64url character, or -1, from a table: the form check
// runs over a whole value for every place the value may end at.
constexpr std::array<std::int8_t, 256> Base64UrlTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) value = -1;
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<std::int8_t>(i);
        table['a' + i] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(52 + i);
    table['-'] = 62;
    table['_'] = 63;
    return table;
}

constexpr std::array<std::int8_t, 256> kBase64UrlValues = Base64UrlTable();

int Base64UrlValue(char c) { return kBase64UrlValues[static_cast<unsigned char>(c)]; }

// Whether every character of `text` is a base64url digit. Sixteen at a time
// where the processor has SSE2 (every 64-bit x86 one): a key-11 value or a
// log is checked as a whole for each place it may end at.
bool AllBase64UrlDigits(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i lowerA = _mm_set1_epi8('a');
    const __m128i letters = _mm_set1_epi8(25);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i digits = _mm_set1_epi8(9);
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i underscore = _mm_set1_epi8('_');
    // x - low, unsigned, is at most span exactly when x lies in [low, low + span].
    const auto inRange = [](__m128i x, __m128i low, __m128i span) {
        const __m128i offset = _mm_sub_epi8(x, low);
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset);
    };
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i valid = _mm_or_si128(
            _mm_or_si128(inRange(_mm_or_si128(chunk, caseBit), lowerA, letters), inRange(chunk, zero, digits)),
            _mm_or_si128(_mm_cmpeq_epi8(chunk, minus), _mm_cmpeq_epi8(chunk, underscore)));
        if (_mm_movemask_epi8(valid) != 0xFFFF) return false;
    }
#endif
    int invalid = 0;
    for (; i < text.size(); ++i) invalid |= kBase64UrlValues[bytes[i]];
    return invalid >= 0;
}

// The number of bytes of strict padded base64url text (DecodeBase64Url's
// rule), or -1, without decoding it: a form check runs for every candidate
// place of a value, and a log may be long.
long long StrictBase64UrlBytes(std::string_view text) {
    if (text.size() % 4 != 0) return -1;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::size_t end = text.size() - padding;
    if (!AllBase64UrlDigits(text.substr(0, end))) return -1;
    if (padding > 0) {
        if (end % 4 == 0 || end % 4 == 1) return -1;
        const int unusedMask = padding == 2 ? 0x0F : 0x03;
        if ((Base64UrlValue(text[end - 1]) & unusedMask) != 0) return -1;
    }
    return static_cast<long long>(text.size() / 4 * 3 - padding);
}

bool IsLogValue(std::string_view text) {
    const long long bytes = StrictBase64UrlBytes(text);
    return bytes >= 0 && bytes % 2 == 0;
}

// The library's keys whose values are numbers, codes, an identifier or a fixed
// word: none of them ever holds a double quote, so a record of one of these
// keys never swallows the record after it.
bool IsWordKey(std::uint32_t key) {
    switch (key) {
        case 1: case 2: case 3: case 4: case 8: case 9: case 10: case 14: case 15: case 18: return true;
        default: return false;
    }
}

// Whether `value` has the form the library gives key `key` in a link made
// from an error, where every value is the library's own. `quoted` says
// whether the value holds a double quote, which no form does.
bool HasErrorLinkForm(std::uint32_t key, std::string_view value, bool quoted) {
    switch (key) {
        case 1: return !quoted;
        case 2: return value == "86" || value == "64";
        case 3: return !quoted && IsDottedDecimal(value, 3);
        case 4: return IsHexNumber(value, 4);
        case 8: return !quoted && IsDottedDecimal(value, 2);
        case 9:
        case 10: return !quoted && IsDecimal(value);
        case 11: return !quoted && StrictBase64UrlBytes(value) >= 0;
        case 14: return IsUuid(value);
        default: return true;  // texts of the firmware or the application: 5, 6, 12, 13
    }
}

// ---------------------------------------------------------------- the two orders
//
// The orders are followed by a small automaton whose states are bits of a
// mask, so that one mask stands for every way a run of keys can be read so
// far and two derivations of the same split are never counted twice.
//
// Link from an error: machine keys ascending, then 11, 8, 9, 5, 6, 10, where
// 11, 5 and 6 may be missing (an empty value is not written) and 8, 9 and 10
// never are (they are numbers).
// Link from a stored record: the record's fields ascending (any keys, any
// values: an application may put its own), then 15 when the fields have no
// 15, then 19 (the log).

using Mask = std::uint32_t;

constexpr std::uint32_t kErrorKeys[] = {11, 8, 9, 5, 6, 10};
constexpr int kErrorKeyCount = 6;

enum Bit : Mask {
    MachineAscending = 1u << 0,  // error link, machine keys so far; the next key may ascend
    MachineDone = 1u << 1,       // the same, but the next key does not ascend
    // 1u << (2 + i): error link, error key i of kErrorKeys written last
    FieldsAscending = 1u << 8,         // stored record, fields without 15 so far; the next may ascend
    FieldsDone = 1u << 9,              // the same; the next does not ascend
    FieldsWith15Ascending = 1u << 10,  // stored record, fields holding 15 so far
    FieldsWith15Done = 1u << 11,
    AfterCodes = 1u << 12,  // stored record, the codes written
    AfterLog = 1u << 13,    // stored record, the log written
};

constexpr Mask ErrorKeyBit(int index) { return 1u << (2 + index); }
constexpr Mask ErrorKeyBits() { return 0x3Fu << 2; }

// Every key sequence, for telling a text that is records in no known order
// from one that is not records at all.
constexpr Mask kAnyOrder = 1u << 14;

constexpr Mask kStart = MachineAscending | FieldsAscending;
constexpr Mask kAccepting = ErrorKeyBit(kErrorKeyCount - 1) | FieldsAscending | FieldsDone |
                            FieldsWith15Ascending | FieldsWith15Done | AfterCodes | AfterLog;

bool IsMachineKey(std::uint32_t key) { return (key >= 1 && key <= 4) || (key >= 12 && key <= 14); }

int ErrorKeyIndex(std::uint32_t key) {
    for (int i = 0; i < kErrorKeyCount; ++i) {
        if (kErrorKeys[i] == key) return i;
    }
    return -1;
}

// Which error key may follow error key `last` (-1: none yet): the next one,
// or one after it when those between may be missing (11, 5, 6).
bool MayFollow(int last, int next) {
    for (int i = last + 1; i < next; ++i) {
        if (kErrorKeys[i] != 11 && kErrorKeys[i] != 5 && kErrorKeys[i] != 6) return false;
    }
    return next > last;
}

// The states after the record (key, value), from the states before it.
// `quoted` says whether the value holds a double quote.
Mask Step(Mask before, std::uint32_t key, std::string_view value, bool quoted) {
    Mask after = 0;
    const int errorIndex = ErrorKeyIndex(key);
    if ((before & (MachineAscending | MachineDone | ErrorKeyBits())) && (IsMachineKey(key) || errorIndex >= 0) &&
        HasErrorLinkForm(key, value, quoted)) {
        if ((before & MachineAscending) && IsMachineKey(key)) {
            after |= MachineAscending;
        }
        if (errorIndex >= 0 && (before & (MachineAscending | MachineDone)) && MayFollow(-1, errorIndex)) {
            after |= ErrorKeyBit(errorIndex);
        }
        for (int last = 0; errorIndex >= 0 && last < kErrorKeyCount; ++last) {
            if ((before & ErrorKeyBit(last)) && MayFollow(last, errorIndex)) {
                after |= ErrorKeyBit(errorIndex);
            }
        }
    }
    if ((before & (FieldsAscending | FieldsWith15Ascending)) && !(quoted && IsWordKey(key))) {
        after |= (before & FieldsWith15Ascending) || key == 15 ? FieldsWith15Ascending : FieldsAscending;
    }
    if (key == 15 && (before & (FieldsAscending | FieldsDone)) && !quoted && IsCodeList(value)) {
        after |= AfterCodes;
    }
    if (key == 19 && (before & (FieldsAscending | FieldsDone | FieldsWith15Ascending | FieldsWith15Done | AfterCodes)) &&
        !quoted && IsLogValue(value)) {
        after |= AfterLog;
    }
    return after;
}

// Whether a record of `key` can follow in any of the states, whatever its
// value: a record that cannot is no choice at all, however many places its
// value could end at.
bool MayTake(Mask before, std::uint32_t key) {
    if (before & (kAnyOrder | FieldsAscending | FieldsWith15Ascending)) {
        return true;
    }
    if ((before & MachineAscending) && IsMachineKey(key)) {
        return true;
    }
    if (const int errorIndex = ErrorKeyIndex(key); errorIndex >= 0) {
        if ((before & (MachineAscending | MachineDone)) && MayFollow(-1, errorIndex)) {
            return true;
        }
        for (int last = 0; last < kErrorKeyCount; ++last) {
            if ((before & ErrorKeyBit(last)) && MayFollow(last, errorIndex)) {
                return true;
            }
        }
    }
    if (key == 15 && (before & (FieldsAscending | FieldsDone))) {
        return true;
    }
    return key == 19 && (before & (FieldsDone | FieldsWith15Done | AfterCodes)) != 0;
}

// The states as the next record sees them: where its key does not ascend
// past `last`, the ascending states lose their ascending step.
Mask BeforeNext(Mask after, std::uint32_t last, std::uint32_t next) {
    if (next > last || (after & kAnyOrder)) {
        return after;
    }
    Mask mask = after & ~(MachineAscending | FieldsAscending | FieldsWith15Ascending);
    if (after & MachineAscending) mask |= MachineDone;
    if (after & FieldsAscending) mask |= FieldsDone;
    if (after & FieldsWith15Ascending) mask |= FieldsWith15Done;
    return mask;
}

// ---------------------------------------------------------------- record openings

// Length of a well-formed record opening (`KEY="`) at `at`, or 0.
// The key's digits are read and weighed in one pass, as IsDecimal would weigh
// them: it runs at every double quote of the text.
std::size_t RecordOpeningLength(std::string_view text, std::size_t at) {
    std::uint64_t key = 0;
    std::size_t i = at;
    for (; i < text.size() && i - at < 10 && IsDigit(text[i]); ++i) {
        key = key * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    const std::size_t digits = i - at;
    if (digits == 0 || (digits > 1 && text[at] == '0') || key > 0xFFFFFFFFu || text.substr(i, 2) != "=\"") {
        return 0;
    }
    return digits + 2;
}

// The key of the opening of `length` bytes at `at`.
std::uint32_t RecordOpeningKey(std::string_view text, std::size_t at, std::size_t length) {
    std::uint64_t key = 0;
    for (std::size_t i = at; i + 2 < at + length; ++i) {
        key = key * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return static_cast<std::uint32_t>(key);
}

// ---------------------------------------------------------------- the plain reading
//
// In almost every link no value holds a `";` followed by a record opening, so
// every such place in the text ends a record. Then the reading that ends each
// value at its first such place holds every place that any reading can end a
// record at; when it fits, it is the one reading the search below would find,
// and one walk over the text finds it without weighing any choice. The walk
// gives up, leaving the text to the search, as soon as a place cannot be a
// record's end (it would leave a value empty) or the reading stops fitting.

// Whether a record may end at `at`: `";` followed by the end or an opening.
// With `at` on a `"`, answers the length of that opening (0 at the end).
bool IsRecordEnd(std::string_view text, std::size_t at, std::size_t& nextOpening) {
    nextOpening = 0;
    if (at + 1 >= text.size() || text[at + 1] != ';') {
        return false;
    }
    if (at + 2 == text.size()) {
        return true;
    }
    nextOpening = RecordOpeningLength(text, at + 2);
    return nextOpening != 0;
}

bool ReadPlainly(std::string_view text, std::vector<detail::RecordSpan>& spans) {
    std::size_t at = 0;
    std::size_t openingLength = RecordOpeningLength(text, 0);
    if (openingLength == 0) {
        return false;
    }
    std::uint32_t key = RecordOpeningKey(text, 0, openingLength);
    Mask mask = kStart;
    for (;;) {
        const std::size_t valueStart = at + openingLength;
        std::size_t nextOpening = 0;
        // The opening's own quote: a record ending there would have an empty value.
        if (IsRecordEnd(text, valueStart - 1, nextOpening)) {
            return false;
        }
        bool quoted = false;
        std::size_t end = valueStart;
        for (;; ++end) {
            end = text.find('"', end);
            if (end == std::string_view::npos) {
                return false;
            }
            if (IsRecordEnd(text, end, nextOpening)) {
                break;
            }
            quoted = true;
        }
        if (end == valueStart) {
            return false;
        }
        const Mask after = Step(mask, key, text.substr(valueStart, end - valueStart), quoted);
        if (after == 0) {
            return false;
        }
        spans.push_back({key, valueStart, end - valueStart});
        if (end + 2 == text.size()) {
            return (after & kAccepting) != 0;
        }
        at = end + 2;
        openingLength = nextOpening;
        const std::uint32_t nextKey = RecordOpeningKey(text, at, openingLength);
        mask = BeforeNext(after, key, nextKey);
        if (mask == 0) {
            return false;
        }
        key = nextKey;
    }
}

// ---------------------------------------------------------------- the split
//
// A reading is a choice of the places where records end. Among the readings
// that fit, the one to take splits wherever a split can be taken: a reading
// whose places are all places of another fitting reading merely joins records
// of it into one value. So a text reads as one set of records exactly when a
// single fitting reading holds every place that any fitting reading holds.
// That reading is the one found by ending each value at the earliest place
// from which the rest of the text still fits.

// Every candidate end costs a step; a text whose values hold so many
// record-like openings is not read further.
constexpr std::size_t kStepBudget = 5'000'000;

// What is known about the states met so far: an open-addressing table in one
// flat array, since a node per state would cost an allocation per record. An
// entry holds the key plus one, shifted, and the answer in its low bit; 0 is
// an empty slot.
class StateTable {
public:
    // 1 or 0 for a state met before, -1 for a new one.
    int Find(std::uint64_t key) const {
        if (entries_.empty()) return -1;
        for (std::size_t i = Slot(key);; i = (i + 1) & (entries_.size() - 1)) {
            if (entries_[i] == 0) return -1;
            if (entries_[i] >> 1 == key + 1) return static_cast<int>(entries_[i] & 1);
        }
    }

    // Records the answer for a state; answers whether it was new.
    bool Set(std::uint64_t key, bool value) {
        if (2 * (count_ + 1) > entries_.size()) Grow();
        for (std::size_t i = Slot(key);; i = (i + 1) & (entries_.size() - 1)) {
            if (entries_[i] == 0 || entries_[i] >> 1 == key + 1) {
                const bool added = entries_[i] == 0;
                entries_[i] = (key + 1) << 1 | (value ? 1u : 0u);
                count_ += added ? 1 : 0;
                return added;
            }
        }
    }

private:
    std::size_t Slot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 20) & (entries_.size() - 1);
    }

    void Grow() {
        std::vector<std::uint64_t> entries(std::max<std::size_t>(64, entries_.size() * 2), 0);
        entries.swap(entries_);
        count_ = 0;
        for (const std::uint64_t entry : entries) {
            if (entry != 0) Set((entry >> 1) - 1, (entry & 1) != 0);
        }
    }

    std::vector<std::uint64_t> entries_;
    std::size_t count_ = 0;
};

class QueryTextSplitter {
public:
    explicit QueryTextSplitter(std::string_view text) : text_(text) {
        std::size_t candidates = 0;
        for (std::size_t at = text.find("\";"); at != std::string_view::npos; at = text.find("\";", at + 1)) {
            ++candidates;
        }
        ends_.reserve(candidates);
        nextKeys_.reserve(candidates);
        for (std::size_t at = text.find("\";"); at != std::string_view::npos; at = text.find("\";", at + 1)) {
            if (at + 2 == text.size() || OpeningLength(at + 2) != 0) {
                ends_.push_back(at);
                nextKeys_.push_back(at + 2 == text.size() ? 0 : OpeningAt(at + 2).key);
            }
        }
    }

    bool OverBudget() const { return steps_ > kStepBudget; }

    // Whether some reading from the start fits the states `start`.
    bool Fits(Mask start) {
        if (text_.empty()) {
            return true;
        }
        return OpeningLength(0) != 0 && Completes({0, start});
    }

    // The records of the reading that ends each value as early as it can;
    // Fits(start) was true.
    void EarliestReading(Mask start, std::vector<detail::RecordSpan>& spans, std::vector<std::size_t>& places) {
        spans.reserve(ends_.size());
        places.reserve(ends_.size());
        State state{0, start};
        while (state.at < text_.size() && !OverBudget()) {
            const Opening opening = OpeningAt(state.at);
            bool found = false;
            for (auto end = FirstEnd(opening); end != ends_.end() && !found; ++end) {
                const Edge edge = Follow(opening, state.mask, end);
                if (edge.fits && (edge.final || Completes(edge.next))) {
                    spans.push_back({opening.key, opening.valueStart, *end - opening.valueStart});
                    places.push_back(*end);
                    state = edge.next;
                    found = true;
                }
            }
            if (!found) {
                break;
            }
        }
    }

    // Whether a fitting reading from the start ends a record at a place
    // outside `places`. Only the places before the last such place can lead
    // to one, so the walk stops there: a link whose values hold nothing that
    // looks like a record costs nothing here.
    bool SplitsElsewhere(Mask start, const std::vector<std::size_t>& places) {
        std::size_t last = 0;
        bool any = false;
        for (const std::size_t end : ends_) {
            if (!std::binary_search(places.begin(), places.end(), end)) {
                last = end;
                any = true;
            }
        }
        if (!any) {
            return false;
        }
        std::vector<State> pending{{0, start}};
        StateTable seen;
        seen.Set(MemoKey(pending.front()), true);
        while (!pending.empty() && !OverBudget()) {
            const State state = pending.back();
            pending.pop_back();
            const Opening opening = OpeningAt(state.at);
            for (auto end = FirstEnd(opening); end != ends_.end() && *end <= last && !OverBudget(); ++end) {
                const Edge edge = Follow(opening, state.mask, end);
                if (!edge.fits || edge.final || !Completes(edge.next)) {
                    continue;
                }
                if (!std::binary_search(places.begin(), places.end(), *end)) {
                    return true;
                }
                if (seen.Set(MemoKey(edge.next), true)) {
                    pending.push_back(edge.next);
                }
            }
        }
        return false;
    }

private:
    struct Opening {
        std::size_t at = 0;
        std::uint32_t key = 0;
        std::size_t valueStart = 0;
        std::size_t firstQuote = 0;  // the value's first double quote
    };

    // Where a record starts and the states it starts in.
    struct State {
        std::size_t at = 0;
        Mask mask = 0;
    };

    // One candidate end of a record: whether the record fits there, whether it
    // is the last, and the state of the record after it.
    struct Edge {
        bool fits = false;
        bool final = false;
        State next;
    };

    struct Frame {
        State state;
        Opening opening;
        std::vector<std::size_t>::const_iterator end;
    };

    static std::uint64_t MemoKey(State state) { return std::uint64_t{state.at} << 16 | state.mask; }

    std::size_t OpeningLength(std::size_t at) const { return RecordOpeningLength(text_, at); }

    Opening OpeningAt(std::size_t at) const {
        const std::size_t length = OpeningLength(at);
        const std::size_t valueStart = at + length;
        return {at, RecordOpeningKey(text_, at, length), valueStart, text_.find('"', valueStart)};
    }

    // A value is never empty: the writer leaves out a record with an empty value.
    std::vector<std::size_t>::const_iterator FirstEnd(const Opening& opening) const {
        return std::lower_bound(ends_.begin(), ends_.end(), opening.valueStart + 1);
    }

    std::string_view Value(const Opening& opening, std::size_t end) const {
        return text_.substr(opening.valueStart, end - opening.valueStart);
    }

    Edge Follow(const Opening& opening, Mask mask, std::vector<std::size_t>::const_iterator place) {
        ++steps_;
        const std::size_t end = *place;
        Edge edge;
        const bool quoted = end > opening.firstQuote;
        const Mask after = (mask & kAnyOrder) ? mask : Step(mask, opening.key, Value(opening, end), quoted);
        if (after == 0) {
            return edge;
        }
        edge.next.at = end + 2;
        if (edge.next.at == text_.size()) {
            edge.final = true;
            edge.fits = (after & (kAccepting | kAnyOrder)) != 0;
            return edge;
        }
        edge.next.mask = BeforeNext(after, opening.key, nextKeys_[static_cast<std::size_t>(place - ends_.begin())]);
        edge.fits = edge.next.mask != 0;
        return edge;
    }

    // Whether the text from `start` on reads as records that fit its states:
    // a depth-first walk with its own stack, since a stored record may hold
    // many thousands of fields, each a level.
    bool Completes(State start) {
        if (const int known = completes_.Find(MemoKey(start)); known >= 0) {
            return known == 1;
        }
        if (!MayTake(start.mask, OpeningAt(start.at).key)) {
            return false;
        }
        // The walk's stack is kept from call to call: its storage is made once.
        std::vector<Frame>& stack = stack_;
        stack.clear();
        stack.reserve(std::min<std::size_t>(ends_.size(), 64));
        const Opening first = OpeningAt(start.at);
        stack.push_back({start, first, FirstEnd(first)});
        std::optional<bool> fromLater;  // the answer of the frame just finished
        while (!stack.empty()) {
            Frame& frame = stack.back();
            bool done = fromLater.value_or(false);
            fromLater.reset();
            bool deeper = false;
            while (!done && frame.end != ends_.end()) {
                if (OverBudget()) {
                    return false;
                }
                const Edge edge = Follow(frame.opening, frame.state.mask, frame.end++);
                if (!edge.fits) {
                    continue;
                }
                if (edge.final) {
                    done = true;
                    break;
                }
                const int known = completes_.Find(MemoKey(edge.next));
                if (known < 0 && !MayTake(edge.next.mask, OpeningAt(edge.next.at).key)) {
                    continue;
                }
                if (known < 0) {
                    const Opening next = OpeningAt(edge.next.at);
                    stack.push_back({edge.next, next, FirstEnd(next)});  // `frame` is not used again
                    deeper = true;
                    break;
                }
                done = known == 1;
            }
            if (deeper) {
                continue;
            }
            completes_.Set(MemoKey(frame.state), done);
            stack.pop_back();
            fromLater = done;
        }
        return fromLater.value_or(false);
    }

    std::string_view text_;
    std::vector<std::size_t> ends_;  // every `";` followed by the end or a record opening
    std::vector<std::uint32_t> nextKeys_;  // the key of the record opening after each end
    StateTable completes_;
    std::vector<Frame> stack_;
    std::size_t steps_ = 0;
};

}  // namespace

namespace detail {

SpanReading SearchRecordSpans(std::string_view text, std::vector<RecordSpan>& spans) {
    spans.clear();
    QueryTextSplitter splitter(text);
    SpanReading reading;
    if (splitter.Fits(kStart)) {
        std::vector<std::size_t> places;
        splitter.EarliestReading(kStart, spans, places);
        reading.outcome = splitter.SplitsElsewhere(kStart, places) ? QueryTextReading::Outcome::Several
                                                                   : QueryTextReading::Outcome::One;
    } else {
        reading.outcome = splitter.Fits(kAnyOrder) ? QueryTextReading::Outcome::NoKnownOrder
                                                   : QueryTextReading::Outcome::NotRecords;
    }
    if (splitter.OverBudget()) {
        reading.outcome = QueryTextReading::Outcome::Several;
        reading.tooManyChoices = true;
    }
    if (reading.outcome != QueryTextReading::Outcome::One) {
        spans.clear();
    }
    return reading;
}

SpanReading ReadRecordSpans(std::string_view text, std::vector<RecordSpan>& spans) {
    spans.clear();
    if (ReadPlainly(text, spans)) {
        return {QueryTextReading::Outcome::One, false};
    }
    return SearchRecordSpans(text, spans);
}

}  // namespace detail

QueryTextReading ReadQueryText(std::string_view text) {
    std::vector<detail::RecordSpan> spans;
    const detail::SpanReading found = detail::ReadRecordSpans(text, spans);
    QueryTextReading reading;
    reading.outcome = found.outcome;
    reading.tooManyChoices = found.tooManyChoices;
    reading.records.reserve(spans.size());
    for (const detail::RecordSpan& span : spans) {
        reading.records.push_back({span.key, std::string(text.substr(span.valueStart, span.valueLength))});
    }
    return reading;
}

std::optional<std::vector<QueryRecord>> SplitQueryText(std::string_view text) {
    QueryTextReading reading = ReadQueryText(text);
    if (reading.outcome != QueryTextReading::Outcome::One) {
        return std::nullopt;
    }
    return std::move(reading.records);
}

}  // namespace KbLinkDecoder
