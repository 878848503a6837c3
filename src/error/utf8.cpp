#include "error/utf8.h"

#include "unicode/utf8_sequence.h"

namespace KbLink {

std::size_t Utf16Length(const char16_t* units, std::size_t unitLimit) {
    std::size_t count = 0;
    while (units != nullptr && count < unitLimit && units[count] != 0) {
        ++count;
    }
    return count;
}

std::size_t Utf8Length(const char16_t* units, std::size_t count) {
    // One, two or three bytes a unit, without a branch, so that the compiler can
    // count many units at once.
    std::size_t bytes = count;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += static_cast<std::size_t>(units[i] >= 0x80) + static_cast<std::size_t>(units[i] >= 0x800);
    }
    return bytes;
}

namespace {

constexpr std::size_t kRunUnits = 8;

// The vector kernels for this processor, or null; chosen on first use.
const detail::Utf16Kernels* Kernels() {
    static const detail::Utf16Kernels* const kernels = detail::VectorUtf16Kernels();
    return kernels;
}

}  // namespace

Utf16Extent MeasureUtf16(const char16_t* units, std::size_t unitLimit) {
    if (units == nullptr) {
        return {};
    }
    std::size_t count = 0;
    std::size_t extraBytes = 0;
    // A text of known length is measured eight units at a time up to the run that
    // holds its end or a zero unit; a text that ends only at its zero unit is
    // read unit by unit, never past that unit.
    if (const detail::Utf16Kernels* kernels = Kernels(); kernels != nullptr && unitLimit != NoUnitLimit) {
        count = kernels->measureRuns(units, unitLimit / kRunUnits, extraBytes);
    }
    for (; count < unitLimit && units[count] != 0; ++count) {
        extraBytes += static_cast<std::size_t>(units[count] >= 0x80) + static_cast<std::size_t>(units[count] >= 0x800);
    }
    return {count, count + extraBytes};
}

char* WriteAscii(const char16_t* units, std::size_t count, char* out) {
    std::size_t i = 0;
    if (const detail::Utf16Kernels* kernels = Kernels(); kernels != nullptr) {
        i = count / kRunUnits * kRunUnits;
        kernels->narrowRuns(units, count / kRunUnits, out);
    }
    for (; i < count; ++i) {
        out[i] = static_cast<char>(units[i]);
    }
    return out + count;
}

char* WriteUtf8(const char16_t* units, std::size_t count, char* out) {
    for (std::size_t i = 0; i < count; ++i) {
        // Each unit on its own, at most three bytes: the service reads surrogate
        // halves one by one, so they are written as the values they are, not paired.
        out = Unicode::WriteUtf8(units[i], out);
    }
    return out;
}

}  // namespace KbLink
