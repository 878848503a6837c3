#include "kb_link_decoder.h"
#include "base64_digits.h"
#include "base64_into.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace KbLinkDecoder {
namespace {

using detail::DigitTable;

constexpr auto kStandard = DigitTable(Base64Alphabet::Standard);
constexpr auto kUrlSafe = DigitTable(Base64Alphabet::UrlSafe);

// Each digit's value already in its place of a four-digit group, one table per
// place, and kBadDigit for a byte outside the alphabet: a group is then the OR
// of four reads, and one test after the loop finds any bad digit.
constexpr std::uint32_t kBadDigit = 1u << 24;

struct PlacedDigits {
    std::array<std::uint32_t, 256> place[4];
};

constexpr PlacedDigits PlaceDigits(const std::array<std::int8_t, 256>& digits) {
    PlacedDigits placed{};
    for (int c = 0; c < 256; ++c) {
        for (int k = 0; k < 4; ++k) {
            placed.place[k][c] =
                digits[c] < 0 ? kBadDigit : static_cast<std::uint32_t>(digits[c]) << (6 * (3 - k));
        }
    }
    return placed;
}

constexpr PlacedDigits kStandardPlaced = PlaceDigits(kStandard);
constexpr PlacedDigits kUrlSafePlaced = PlaceDigits(kUrlSafe);

// Writes the three bytes of each of `groups` whole groups. Where the byte
// order allows, each group is stored as four bytes whose last one the next
// group overwrites, which the caller allows by leaving at least one byte
// after the whole groups.
std::uint32_t DecodeWholeGroups(const unsigned char* in, std::size_t groups, const PlacedDigits& digits,
                                unsigned char* out) {
    std::uint32_t bad = 0;
    for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
        const std::uint32_t group =
            digits.place[0][in[0]] | digits.place[1][in[1]] | digits.place[2][in[2]] | digits.place[3][in[3]];
        bad |= group;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        const std::uint32_t stored = __builtin_bswap32(group << 8);
        std::memcpy(out, &stored, sizeof stored);
#else
        out[0] = static_cast<unsigned char>(group >> 16);
        out[1] = static_cast<unsigned char>(group >> 8);
        out[2] = static_cast<unsigned char>(group);
#endif
    }
    return bad;
}

// The digit tables of one alphabet, as the table code reads them.
struct AlphabetTables {
    const std::array<std::int8_t, 256>& digits;
    const PlacedDigits& placed;
};

AlphabetTables TablesOf(Base64Alphabet alphabet) {
    if (alphabet == Base64Alphabet::UrlSafe) return {kUrlSafe, kUrlSafePlaced};
    return {kStandard, kStandardPlaced};
}

// The whole groups through the kernel as far as it goes, and the rest, or all
// of them, through the table code; whether every digit was one. The kernel
// is given only runs behind which at least one more whole group lies, so that
// its four scratch bytes fall within that group's three and the last group's
// first byte.
bool DecodeGroups(const unsigned char* in, std::size_t groups, Base64Alphabet alphabet,
                  detail::Base64BlockKernel kernel, unsigned char* out) {
    if (kernel != nullptr && groups > 4) {
        const std::size_t decoded = kernel(in, (groups - 1) / 4, alphabet, out);
        in += 16 * decoded;
        out += 12 * decoded;
        groups -= 4 * decoded;
    }
    return (DecodeWholeGroups(in, groups, TablesOf(alphabet).placed, out) & kBadDigit) == 0;
}

// Strict decoding into `out`, which has room for `room` bytes; the number of
// bytes, or nothing.
std::optional<std::size_t> DecodeInto(std::string_view text, Base64Alphabet alphabet, detail::Base64BlockKernel kernel,
                                      char* out, std::size_t room) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const std::size_t padding = text.empty() ? 0 : text[text.size() - 2] == '=' ? 2 : text.back() == '=' ? 1 : 0;
    if (padding == 2 && text.back() != '=') {
        return std::nullopt;
    }
    const std::size_t length = text.size() / 4 * 3 - padding;
    if (length > room) {
        return std::nullopt;
    }
    if (text.empty()) {
        return length;
    }
    // Every group but the last has four digits and no padding: a tight loop,
    // since a token or a log may be long. The last group gives at least one
    // byte, the room the loop's wide stores need.
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    const std::size_t wholeGroups = text.size() / 4 - 1;
    if (!DecodeGroups(in, wholeGroups, alphabet, kernel, bytes)) {
        return std::nullopt;
    }
    in += 4 * wholeGroups;
    bytes += 3 * wholeGroups;
    const std::array<std::int8_t, 256>& digits = TablesOf(alphabet).digits;
    const std::size_t used = 4 - padding;
    int invalid = 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int value = k < used ? digits[in[k]] : 0;
        invalid |= value;
        group = group << 6 | static_cast<std::uint32_t>(value & 0x3F);
    }
    if (invalid < 0) {
        return std::nullopt;
    }
    *bytes++ = static_cast<unsigned char>(group >> 16);
    if (used > 2) *bytes++ = static_cast<unsigned char>(group >> 8);
    if (used > 3) *bytes++ = static_cast<unsigned char>(group);
    // Unused bits of a padded group must be zero, or two texts would give the same bytes.
    if ((used == 3 && (group & 0xFF) != 0) || (used == 2 && (group & 0xFFFF) != 0)) {
        return std::nullopt;
    }
    return length;
}

}  // namespace

namespace detail {

Base64BlockKernel ProcessorBase64Kernel() {
    static const Base64BlockKernel kernel = VectorBase64Kernel();
    return kernel;
}

std::optional<std::string> DecodeBase64With(std::string_view text, Base64Alphabet alphabet,
                                            Base64BlockKernel kernel) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    const std::optional<std::size_t> length = DecodeInto(text, alphabet, kernel, bytes.data(), bytes.size());
    if (!length) {
        return std::nullopt;
    }
    bytes.resize(*length);
    return bytes;
}

std::optional<std::size_t> DecodeBase64UrlInto(std::string_view text, char* out, std::size_t room) {
    return DecodeInto(text, Base64Alphabet::UrlSafe, ProcessorBase64Kernel(), out, room);
}

}  // namespace detail

std::optional<std::string> DecodeBase64(std::string_view text, Base64Alphabet alphabet) {
    return detail::DecodeBase64With(text, alphabet, detail::ProcessorBase64Kernel());
}

std::optional<std::string> DecodeBase64Url(std::string_view text) {
    return DecodeBase64(text, Base64Alphabet::UrlSafe);
}

}  // namespace KbLinkDecoder
