/*
 * Reads a key file line by line into labelled keys, stopping with an exception at the first line
 * it cannot accept, so a caller gets the full list or none. Each line is trimmed, split at its
 * last blank, checked for the key's form and then for a label already taken.
 */
#include "kb_link_decoder.h"

#include <algorithm>

namespace KbLinkDecoder {
namespace {

// The carriage return counts as blank so that files with CRLF line ends read alike.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

[[noreturn]] void Refuse(std::size_t line, const std::string& what) {
    throw KeyFileError("line " + std::to_string(line) + ": " + what);
}

}  // namespace

bool IsLinkKey(std::string_view text) {
    return text.size() == 16 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::vector<LinkKey> ParseKeyFile(std::string_view text) {
    std::vector<LinkKey> keys;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        // Without a final newline, find gives npos and the minimum takes the rest of the text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The key is the last word; what stands before it is the label.
        std::size_t split = line.size();
        // The label may itself hold blanks: "my key 0123456789ABCDEF" splits at 7.
        while (split > 0 && !IsBlank(line[split - 1])) {
            --split;
        }
        const std::string_view key = line.substr(split);
        const std::string_view label = Trimmed(line.substr(0, split));
        // The message says what is wrong, never what the line holds: it may be a key.
        if (!IsLinkKey(key)) {
            Refuse(lineNumber, "a key is 16 characters 0-9 and A-F, after an optional label");
        }
        // N counts accepted keys, not lines, so skipped lines leave no gaps.
        LinkKey entry{label.empty() ? "key " + std::to_string(keys.size() + 1) : std::string(label), std::string(key)};
        // Generated labels are compared too: an explicit "key 2" on the first key clashes with an
        // unlabelled second.
        if (std::any_of(keys.begin(), keys.end(), [&](const LinkKey& k) { return k.label == entry.label; })) {
            Refuse(lineNumber, "the label is used by an earlier key");
        }
        keys.push_back(std::move(entry));
    }
    if (keys.empty()) {
        throw KeyFileError("the key file holds no key");
    }
    return keys;
}

}  // namespace KbLinkDecoder
