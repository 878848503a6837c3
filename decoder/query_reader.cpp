#include "kb_link_decoder.h"

namespace KbLinkDecoder {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a record opening ("123=\"") at the start of `text`, or 0.
std::size_t RecordOpeningLength(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    if (i == 0 || i > 10 || text.substr(i, 2) != "=\"") {
        return 0;
    }
    return i + 2;
}

std::optional<std::uint32_t> ParseKey(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu || (digits.size() > 1 && digits[0] == '0')) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::vector<QueryRecord>> SplitQueryText(std::string_view text) {
    std::vector<QueryRecord> records;
    while (!text.empty()) {
        const std::size_t opening = RecordOpeningLength(text);
        if (opening == 0) {
            return std::nullopt;
        }
        const std::optional<std::uint32_t> key = ParseKey(text.substr(0, opening - 2));
        if (!key) {
            return std::nullopt;
        }
        std::size_t end = opening;
        for (;; ++end) {
            end = text.find("\";", end);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            const std::string_view rest = text.substr(end + 2);
            if (rest.empty() || RecordOpeningLength(rest) != 0) {
                break;
            }
        }
        records.push_back({*key, std::string(text.substr(opening, end - opening))});
        text.remove_prefix(end + 2);
    }
    return records;
}

}  // namespace KbLinkDecoder
