#include "platform/linux/kernel_texts.h"

#include <array>
#include <cstdint>

namespace KbLink::Platform {
namespace {

// Reads the decimal number at the front of `text` and drops it; false when no
// digit is there or the number does not fit 32 bits.
bool TakeNumber(std::string_view& text, std::uint32_t& value) {
    std::size_t digits = 0;
    std::uint64_t number = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        number = number * 10 + static_cast<std::uint64_t>(text[digits] - '0');
        if (number > UINT32_MAX) {
            return false;
        }
    }
    if (digits == 0) {
        return false;
    }
    value = static_cast<std::uint32_t>(number);
    text.remove_prefix(digits);
    return true;
}

bool TakeDot(std::string_view& text) {
    if (text.empty() || text.front() != '.') {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<OsVersion> ParseKernelRelease(std::string_view release) {
    OsVersion version;
    if (TakeNumber(release, version.major) && TakeDot(release) && TakeNumber(release, version.minor) &&
        TakeDot(release) && TakeNumber(release, version.build)) {
        return version;
    }
    return std::nullopt;
}

bool IsKernelMachine64Bit(std::string_view machine) {
    // Most 64-bit machine names say so ("x86_64", "aarch64", "ppc64le",
    // "riscv64", "loongarch64"); these few do not.
    static constexpr std::array<std::string_view, 2> kOthers{"s390x", "alpha"};
    if (machine.find("64") != std::string_view::npos) {
        return true;
    }
    for (const std::string_view other : kOthers) {
        if (machine == other) {
            return true;
        }
    }
    return false;
}

std::string FirmwareText(std::string_view contents) {
    const std::string_view line = contents.substr(0, contents.find('\n'));
    return line.size() <= FirmwareTextLimit ? std::string(line) : std::string();
}

}  // namespace KbLink::Platform
