/*
 * Finds a statement's text by its name line in an SQL file, and lists the statements that count a
 * closed day in the order a store runs them.
 */
#include "sql_text.h"

#include <stdexcept>

namespace KbLinkStore {

std::string SqlSection(std::string_view file, std::string_view name) {
    // The newline ends the name, so that "count_day_code" does not match the line of
    // "count_day_code_os".
    const std::string marker = "-- name: " + std::string(name) + "\n";
    std::size_t start = file.find(marker);
    while (start != std::string_view::npos && start != 0 && file[start - 1] != '\n') {
        start = file.find(marker, start + 1);
    }
    if (start == std::string_view::npos) {
        throw std::logic_error("no SQL section " + std::string(name));
    }
    start += marker.size();
    // The last section has no name line after it: find gives npos, and the minimum is the file's
    // end.
    const std::size_t end = std::min(file.find("\n-- name: ", start), file.size());
    return std::string(file.substr(start, end - start));
}

const std::vector<std::string>& DayCountStatements() {
    static const std::vector<std::string> names{
        "count_day_all",           "count_day_code",          "count_day_version",  "count_day_code_version",
        "count_day_os",            "count_day_code_os",       "count_day_language", "count_day_code_language",
        "count_day_edition",       "count_day_code_edition",  "count_day_chain",    "count_day_code_chain",
    };
    return names;
}

}  // namespace KbLinkStore
