#include "kb_link_decoder.h"

namespace KbLinkDecoder {
namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// One code as the library writes it ("0x0000001A"). A stored record may have
// been written by hand, so fewer digits and lower-case digits are read too.
std::optional<std::uint32_t> ParseCode(std::string_view text) {
    if (text.size() < 3 || text.size() > 10 || text.substr(0, 2) != "0x") {
        return std::nullopt;
    }
    std::uint32_t code = 0;
    for (const char c : text.substr(2)) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    return code;
}

// A key-15 value, whole or not at all: a value with one code that cannot be
// read is not trusted for the others either.
std::vector<std::uint32_t> ParseCodesText(std::string_view text) {
    std::vector<std::uint32_t> codes;
    for (;;) {
        const std::size_t plus = text.find('+');
        const std::optional<std::uint32_t> code = ParseCode(text.substr(0, plus));
        if (!code) {
            return {};
        }
        codes.push_back(*code);
        if (plus == std::string_view::npos) {
            return codes;
        }
        text.remove_prefix(plus + 1);
    }
}

}  // namespace

std::vector<std::uint32_t> LinkReport::ChainCodes() const {
    if (const std::vector<BlobRecord>* chain = Chain()) {
        std::vector<std::uint32_t> codes;
        codes.reserve(chain->size());
        for (const BlobRecord& record : *chain) {
            codes.push_back(record.code);
        }
        return codes;
    }
    const std::string* codes = FirstValue(KeyErrorCodes);
    return codes == nullptr ? std::vector<std::uint32_t>() : ParseCodesText(*codes);
}

const std::string* LinkReport::FirstValue(std::uint32_t key) const {
    for (const ReportRecord& entry : records) {
        if (entry.record.key == key) {
            return &entry.record.value;
        }
    }
    return nullptr;
}

}  // namespace KbLinkDecoder
