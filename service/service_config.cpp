#include "service_config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace KbLinkServe {
namespace {

std::size_t LineOfOffset(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The line of a member's name, of its `occurrence`th appearance: nlohmann-json
// keeps no positions, so the name is looked up in the text as it is written
// there. A name written with escapes is not found and gives the first line.
std::size_t LineOfMember(std::string_view text, const std::string& member, int occurrence = 1) {
    const std::string written = nlohmann::json(member).dump();
    std::size_t at = std::string_view::npos;
    for (std::size_t from = 0; occurrence > 0; --occurrence, from = at + written.size()) {
        at = text.find(written, from);
        if (at == std::string_view::npos) {
            return 1;
        }
    }
    return LineOfOffset(text, at);
}

ConfigError FileError(const std::string& name, std::size_t line, const std::string& message) {
    return ConfigError(name + ":" + std::to_string(line) + ": " + message);
}

std::optional<std::uint32_t> ParseCode(const std::string& text) {
    if (text.size() != 10 || text.compare(0, 2, "0x") != 0 ||
        text.find_first_not_of("0123456789ABCDEF", 2) != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::stoul(text.substr(2), nullptr, 16));
}

// The address goes into a Location header as it is, so it must be one line of
// printable ASCII.
bool IsArticleAddress(const std::string& text) {
    const bool scheme = text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0;
    const std::size_t host = text.find("://") + 3;
    return scheme && text.size() > host && text[host] != '/' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// The document, refusing a member name that the top-level object repeats:
// JSON leaves that open and the parser would keep the last value, so a code
// given two articles would silently lose one.
nlohmann::json ParseArticleDocument(std::string_view text, const std::string& name) {
    int depth = 0;
    std::set<std::string> names;
    std::optional<std::string> repeated;
    const auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::object_start) {
            ++depth;
        } else if (event == nlohmann::json::parse_event_t::object_end) {
            --depth;
        } else if (event == nlohmann::json::parse_event_t::key && depth == 1 && !repeated &&
                   !names.insert(parsed.get<std::string>()).second) {
            repeated = parsed.get<std::string>();
        }
        return true;
    };
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text, callback);
    } catch (const nlohmann::json::parse_error& error) {
        throw FileError(name, LineOfOffset(text, error.byte == 0 ? 0 : error.byte - 1), "not a JSON document");
    }
    if (repeated) {
        throw FileError(name, LineOfMember(text, *repeated, 2),
                        nlohmann::json(*repeated).dump() + " appears twice: a code has one article");
    }
    return document;
}

}  // namespace

const std::string* ArticleMap::Find(std::optional<std::uint32_t> code) const {
    if (code && *code != 0) {
        if (const auto found = articles.find(*code); found != articles.end()) {
            return &found->second;
        }
    }
    return fallback ? &*fallback : nullptr;
}

ArticleMap ParseArticleMap(std::string_view text, const std::string& name) {
    const nlohmann::json document = ParseArticleDocument(text, name);
    if (!document.is_object()) {
        throw FileError(name, 1, "the articles are a JSON object of codes and addresses");
    }
    ArticleMap map;
    for (const auto& [member, value] : document.items()) {
        const std::size_t line = LineOfMember(text, member);
        if (!value.is_string() || !IsArticleAddress(value.get<std::string>())) {
            throw FileError(name, line, "an article is an absolute http or https address");
        }
        if (member == "default") {
            map.fallback = value.get<std::string>();
        } else if (const std::optional<std::uint32_t> code = ParseCode(member)) {
            map.articles.emplace(*code, value.get<std::string>());
        } else {
            throw FileError(name, line, "a code is written 0x and eight digits 0-9 A-F, or \"default\"");
        }
    }
    return map;
}

SupportUsers ParseSupportUsers(std::string_view text, const std::string& name) {
    SupportUsers users;
    std::size_t lineNumber = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t colon = line.find(':');
        const std::string_view user = line.substr(0, colon);
        if (colon == std::string_view::npos || user.empty() ||
            !std::all_of(user.begin(), user.end(), [](char c) { return c > 0x20 && c < 0x7F; })) {
            throw FileError(name, lineNumber, "a line is NAME:HASH, the name printable ASCII without spaces");
        }
        std::optional<PasswordHash> hash = ParsePasswordHash(line.substr(colon + 1));
        if (!hash) {
            throw FileError(name, lineNumber,
                            "the hash is not one made by kblink serve --hash-password (at least " +
                                std::to_string(MinimumHashIterations) + " iterations)");
        }
        if (!users.emplace(std::string(user), std::move(*hash)).second) {
            throw FileError(name, lineNumber, "the user appears twice");
        }
    }
    if (users.empty()) {
        throw ConfigError(name + ": the file names no user");
    }
    return users;
}

std::string ReadConfigFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    if (!file || !(bytes << file.rdbuf())) {
        // An empty file leaves the stream failed too; it is read as empty.
        if (file && file.peek() == std::ifstream::traits_type::eof()) {
            return {};
        }
        throw ConfigError(path + ": cannot be read");
    }
    return bytes.str();
}

}  // namespace KbLinkServe
