// UTF-16 code units to UTF-8 bytes, the form the service reads in the error blob.
#ifndef KB_LINK_ERROR_UTF8_H
#define KB_LINK_ERROR_UTF8_H

#include <cstddef>
#include <limits>
#include <string>

namespace KbLink {

inline constexpr std::size_t NoUnitLimit = std::numeric_limits<std::size_t>::max();

// Replaces `out` by the UTF-8 form of the units up to the first zero unit or
// `unitLimit` units, whichever comes first. Each unit is encoded on its own: the
// service reads surrogate halves one by one, so they are not paired here and a
// character outside the basic plane becomes two three-byte sequences (where a
// JSON document would pair them into one of four bytes, as the record code's
// Utf16ToPairedUtf8 does). For the
// tests: only kb_link_internal defines it.
void Utf16ToUnitwiseUtf8(const char16_t* units, std::size_t unitLimit, std::string& out);

std::string Utf16ToUnitwiseUtf8(const char16_t* units, std::size_t unitLimit = NoUnitLimit);

// The steps of the conversion, for a caller that owns the output's storage: the
// number of units up to the first zero unit or `unitLimit` (0 for null), the
// bytes of the UTF-8 form of `count` units, and that form written at `out`, at
// most three bytes per unit. WriteUtf8 returns the end of what it wrote.
std::size_t Utf16Length(const char16_t* units, std::size_t unitLimit);
std::size_t Utf8Length(const char16_t* units, std::size_t count);
char* WriteUtf8(const char16_t* units, std::size_t count, char* out);

// Utf16Length and Utf8Length in one pass over the units, for a writer that
// sizes its room before it writes: a text is then read twice rather than three
// times.
struct Utf16Extent {
    std::size_t units = 0;
    std::size_t utf8Bytes = 0;

    // Every unit is below 0x80, so each is its own byte.
    bool IsAscii() const { return units == utf8Bytes; }
};
// Where `unitLimit` is not NoUnitLimit, that many units must be readable, even
// behind a zero unit: they are read in runs of eight.
Utf16Extent MeasureUtf16(const char16_t* units, std::size_t unitLimit);

// WriteUtf8 for units known to be below 0x80: one byte each, without a branch.
char* WriteAscii(const char16_t* units, std::size_t count, char* out);

namespace detail {

// What a vector kernel does for runs of eight units, chosen once at run time:
// MeasureUtf16's count over whole runs from the start, stopping before the first
// run that holds a zero unit (answering the units it measured and adding their
// bytes beyond one a unit to `extraBytes`), and WriteAscii's narrowing of
// `runs` runs. Neither reads a unit past the runs it is given, so a text's
// length must be known to use them.
struct Utf16Kernels {
    std::size_t (*measureRuns)(const char16_t* units, std::size_t runs, std::size_t& extraBytes);
    void (*narrowRuns)(const char16_t* units, std::size_t runs, char* out);
};

// SSE2 kernels, or null where the processor (or the build's target) has none.
const Utf16Kernels* VectorUtf16Kernels();

}  // namespace detail

}  // namespace KbLink

#endif  // KB_LINK_ERROR_UTF8_H
